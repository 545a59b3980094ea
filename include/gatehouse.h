/*
 * gatehouse.h: the door kit's public interface.
 *
 * A door includes this one header. It declares the control record gh_control, through which
 * the door and every part of the kit share settings, the caller's data and the session's
 * state, and the gh_ operations a door calls. It compiles as C and as C++.
 *
 * The record is byte-packed and keeps the widths of the original 16-bit layout: int is
 * int16_t, unsigned int uint16_t, long int32_t, unsigned long uint32_t. Strings are
 * NUL-terminated code page 437 bytes; a string member of N bytes holds at most N-1 characters.
 * Every member is zero when the program starts; gh_init() fills the defaults.
 */
#ifndef GATEHOUSE_H
#define GATEHOUSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* gh_error codes. */
#define GH_ERR_MEMORY 1    /* not enough memory */
#define GH_ERR_NOGRAPH 2   /* the caller's terminal has neither ANSI nor AVATAR */
#define GH_ERR_PARAM 3     /* a parameter is missing or out of range */
#define GH_ERR_FILE 4      /* a file was not found or failed to open */

/* gh_info_type values: which drop-file form was read. */
#define GH_INFO_DORINFO 0
#define GH_INFO_EXITINFO 1
#define GH_INFO_EXITINFO_EXT 2
#define GH_INFO_CHAIN 3
#define GH_INFO_SFDOORS 4
#define GH_INFO_CALLINFO 5
#define GH_INFO_DOORSYS 6
#define GH_INFO_DOORSYS_SHORT 7
#define GH_INFO_EXITINFO_MENU 8
#define GH_INFO_CUSTOM 9
#define GH_INFO_DOORSYS_FULL 10
#define GH_INFO_EXITINFO_RA2 11
#define GH_INFO_DOOR32 12
#define GH_INFO_LOCAL 100

/* gh_disable bits. */
#define GH_DISABLE_DROPFILE 0x01
#define GH_DISABLE_CARRIER 0x02
#define GH_DISABLE_TIMELIMIT 0x04
#define GH_DISABLE_SERIAL_1 0x08
#define GH_DISABLE_SERIAL_2 0x10
#define GH_DISABLE_LOCALKEYS 0x20

/* Sizes of the record's tables. */
#define GH_CFG_KEYWORDS 49
#define GH_CFG_LINETYPES 25
#define GH_COLOUR_NAMES 12
#define GH_LOG_MESSAGES 14
#define GH_HOT_KEYS 16

/* PC key codes (scan code in the high byte, character in the low byte) as gh_hot_key[], the
 * key_ members and gh_local_input use them. A plain character's code is its scan code and the
 * character; the keys below have character 0. */
enum gh_key_code {
    GH_KEY_ESC = 0x011B,
    GH_KEY_BACKSPACE = 0x0E08,
    GH_KEY_TAB = 0x0F09,
    GH_KEY_ENTER = 0x1C0D,
    GH_KEY_F1 = 0x3B00, GH_KEY_F2 = 0x3C00, GH_KEY_F3 = 0x3D00, GH_KEY_F4 = 0x3E00,
    GH_KEY_F5 = 0x3F00, GH_KEY_F6 = 0x4000, GH_KEY_F7 = 0x4100, GH_KEY_F8 = 0x4200,
    GH_KEY_F9 = 0x4300, GH_KEY_F10 = 0x4400,
    GH_KEY_HOME = 0x4700, GH_KEY_UP = 0x4800, GH_KEY_PGUP = 0x4900, GH_KEY_LEFT = 0x4B00,
    GH_KEY_RIGHT = 0x4D00, GH_KEY_END = 0x4F00, GH_KEY_DOWN = 0x5000, GH_KEY_PGDN = 0x5100,
    GH_KEY_INS = 0x5200, GH_KEY_DEL = 0x5300,
    GH_KEY_ALT_Q = 0x1000, GH_KEY_ALT_W = 0x1100, GH_KEY_ALT_E = 0x1200, GH_KEY_ALT_R = 0x1300,
    GH_KEY_ALT_T = 0x1400, GH_KEY_ALT_Y = 0x1500, GH_KEY_ALT_U = 0x1600, GH_KEY_ALT_I = 0x1700,
    GH_KEY_ALT_O = 0x1800, GH_KEY_ALT_P = 0x1900, GH_KEY_ALT_A = 0x1E00, GH_KEY_ALT_S = 0x1F00,
    GH_KEY_ALT_D = 0x2000, GH_KEY_ALT_F = 0x2100, GH_KEY_ALT_G = 0x2200, GH_KEY_ALT_H = 0x2300,
    GH_KEY_ALT_J = 0x2400, GH_KEY_ALT_K = 0x2500, GH_KEY_ALT_L = 0x2600, GH_KEY_ALT_Z = 0x2C00,
    GH_KEY_ALT_X = 0x2D00, GH_KEY_ALT_C = 0x2E00, GH_KEY_ALT_V = 0x2F00, GH_KEY_ALT_B = 0x3000,
    GH_KEY_ALT_N = 0x3100, GH_KEY_ALT_M = 0x3200
};

/* A status-line personality (gh_default_personality) is called with one of these: draw page n
 * (0-7) in full, refresh the changing fields of page n, set the sysop's default keys at start,
 * or note that a door hot key was pressed. It draws with gh_local_text on rows 24 and 25. */
#define GH_PERSONALITY_PAGE(n) (n)
#define GH_PERSONALITY_REFRESH(n) (10 + (n))
#define GH_PERSONALITY_INIT 20
#define GH_PERSONALITY_HOT_KEY 21
#define GH_STATUS_ROW1 24
#define GH_STATUS_ROW2 25

#pragma pack(push, 1)
typedef struct gh_control_record {
    /* Serial line and system */
    char info_path[60];
    uint32_t baud;
    int16_t gh_com_address;
    uint8_t gh_com_irq;
    char gh_com_method;
    uint16_t gh_com_rx_buf;
    uint16_t gh_com_tx_buf;
    char gh_com_fifo_trigger;
    char gh_com_no_fifo;
    char gh_no_fossil;
    char port;
    char system_name[40];
    char sysop_name[40];
    int32_t system_calls;
    char system_last_caller[36];
    char timelog_start_date[9];
    int16_t timelog_busyperhour[24];
    int16_t timelog_busyperday[7];

    /* Caller */
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_dataphone[16];
    char user_homephone[16];
    char user_lasttime[6];
    char user_lastdate[9];
    char user_attribute;
    char user_flags[4];
    uint32_t user_net_credit;
    uint32_t user_pending;
    uint16_t user_messages;
    uint32_t user_lastread;
    uint16_t user_security;
    uint32_t user_numcalls;
    uint32_t user_uploads;
    uint32_t user_downloads;
    uint32_t user_upk;
    uint32_t user_downk;
    uint32_t user_todayk;
    uint16_t user_time_used;
    uint16_t user_screen_length;
    char user_last_pwdchange;
    char user_attrib2;
    uint16_t user_group;
    char event_status;
    char event_starttime[6];
    uint8_t event_errorlevel;
    char event_days;
    char event_force;
    char event_last_run[9];
    char user_netmailentered;
    char user_echomailentered;
    char user_logintime[6];
    char user_logindate[9];
    int16_t user_timelimit;
    int32_t user_loginsec;
    int32_t user_credit;
    uint16_t user_num;
    int16_t user_readthru;
    int16_t user_numpages;
    int16_t user_downlimit;
    char user_timeofcreation[6];
    char user_logonpassword[16];
    char user_wantchat;
    char user_ansi;
    int16_t user_deducted_time;
    char user_menustack[50][9];
    char user_menustackpointer;
    char user_handle[36];
    char user_comment[81];
    char user_firstcall[9];
    char user_combinedrecord[200];
    char user_birthday[9];
    char user_subdate[9];
    uint8_t user_screenwidth;
    uint8_t user_language;
    uint8_t user_date_format;
    char user_forward_to[36];
    char user_error_free;
    char sysop_next;
    char user_emsi_session;
    char user_emsi_crtdef[41];
    char user_emsi_protocols[41];
    char user_emsi_capabilities[41];
    char user_emsi_requests[41];
    char user_emsi_software[41];
    uint8_t user_hold_attr1;
    uint8_t user_hold_attr2;
    uint8_t user_hold_len;
    char user_reasonforchat[78];
    char user_callsign[12];
    uint16_t user_msg_area;
    uint16_t user_file_area;
    char user_protocol;
    uint16_t user_file_group;
    uint8_t user_last_birthday_check;
    char user_sex;
    uint32_t user_xi_record;
    uint16_t user_msg_group;
    char user_avatar;
    char user_org[51];
    char user_address[3][51];
    int32_t user_pwd_crc;
    int32_t user_logon_pwd_crc;
    char user_last_cost_menu[9];
    uint16_t user_menu_cost;
    char user_rip;

    /* Session state and kit settings */
    char gh_info_type;
    char gh_extended_info;
    uint16_t gh_node;
    char gh_ra_info;
    char gh_always_clear;
    char gh_force_local;
    char gh_chat_active;
    char gh_current_statusline;
    int16_t gh_error;
    char gh_last_input;
    char gh_logfile_disable;
    char gh_logfile_name[80];
    uint16_t gh_maxtime;
    int16_t gh_maxtime_deduction;
    char gh_okaytopage;
    int16_t gh_pagestartmin;
    int16_t gh_pageendmin;
    char gh_page_pausing;
    char gh_page_statusline;
    char gh_user_keyboard_on;
    char gh_update_status_now;
    int16_t gh_cur_attrib;
    char gh_box_chars[8];
    char gh_cfg_text[GH_CFG_KEYWORDS][33];
    char gh_cfg_lines[GH_CFG_LINETYPES][33];
    void (*gh_config_file)(void);
    char *gh_config_filename;
    void (*gh_config_function)(char *keyword, char *value);
    char gh_colour_char;
    char gh_colour_delimiter;
    char gh_colour_names[GH_COLOUR_NAMES][33];
    char gh_clear_on_exit;
    void (*gh_default_personality)(uint8_t operation);
    char gh_default_rip_win;
    uint16_t gh_disable;
    uint8_t gh_errorlevel[8];
    char gh_full_colour;
    char gh_full_put;
    uint16_t gh_in_buf_size;
    int16_t gh_inactivity;
    int16_t gh_inactive_warning;
    char gh_list_pause;
    char gh_list_stop;
    void (*gh_logfile)(void);
    char *gh_logfile_messages[GH_LOG_MESSAGES];
    void (*gh_mps)(void);
    char gh_noexit;
    char gh_no_ra_codes;
    char gh_page_len;
    char gh_status_on;
    char gh_spawn_freeze_time;
    char gh_swapping_disable;
    char gh_swapping_noems;
    char gh_swapping_path[80];
    char gh_prog_name[40];
    void (*gh_no_file_func)(void);
    void (*gh_before_exit)(void);
    void (*gh_cbefore_chat)(void);
    void (*gh_cafter_chat)(void);
    void (*gh_cbefore_shell)(void);
    void (*gh_cafter_shell)(void);
    void (*gh_time_msg_func)(char *message);
    void (*gh_ker_exec)(void);
    void (*gh_local_input)(int16_t key);
    uint16_t key_chat;
    uint16_t key_dosshell;
    uint16_t key_drop2bbs;
    uint16_t key_hangup;
    uint16_t key_keyboardoff;
    uint16_t key_lesstime;
    uint16_t key_lockout;
    uint16_t key_moretime;
    uint16_t key_status[9];
    uint16_t key_sysopnext;
    char gh_num_keys;
    int16_t gh_hot_key[GH_HOT_KEYS];
    int16_t gh_last_hot;
    void (*gh_hot_function[GH_HOT_KEYS])(void);
    char *gh_after_chat;
    char *gh_after_shell;
    char *gh_before_chat;
    char *gh_before_shell;
    char *gh_chat_reason;
    char *gh_day[7];
    char *gh_hanging_up;
    char *gh_help_text;
    char *gh_help_text2;
    char *gh_inactivity_timeout;
    char *gh_inactivity_warning;
    char *gh_month[12];
    char *gh_no_keyboard;
    char *gh_no_sysop;
    char *gh_no_response;
    char *gh_no_time;
    char *gh_offline;
    char *gh_paging;
    char *gh_press_key;
    char *gh_sending_rip;
    char *gh_status_line[3];
    char *gh_sysop_next;
    char *gh_time_left;
    char *gh_time_warning;
    char *gh_want_chat;
    char *gh_continue;
    char gh_continue_yes;
    char gh_continue_no;
    char gh_continue_nonstop;
    char gh_chat_colour1;
    char gh_chat_colour2;
    char gh_list_comment_col;
    char gh_list_name_col;
    char gh_list_offline_col;
    char gh_list_size_col;
    char gh_list_title_col;
    char gh_continue_col;
    char gh_menu_title_col;
    char gh_menu_border_col;
    char gh_menu_text_col;
    char gh_menu_key_col;
    char gh_menu_highlight_col;
    char gh_menu_highkey_col;
} gh_control_record;
#pragma pack(pop)

/* The one control record. */
extern gh_control_record gh_control;

/* ---- Session (kit/session) ---- */

/* Reads the door's command line, as main() has it, before gh_init: -d/-D/--dropfile=PATH (the
 * drop file or its directory), -n/--node=N, -s/--socket=FD (the caller's line is that
 * descriptor), -c/--connect=HOST:PORT (the caller's line is a connection to the host),
 * --telnet, --no-telnet, --charset=cp437|utf8|auto, --console=PATH|off (where the session
 * offers its console to gh-console), -l/--local, -h/--help, -V/--version. They override the
 * configuration file and the environment. A bad command line ends the program with a message
 * on standard error and errorlevel 1; --help and --version print to standard output and end
 * it with 0. */
void gh_command_line(int argc, char **argv);
/* Starts the session; only the first call does anything. Every gh_ operation calls it. */
void gh_init(void);
/* Ends the session with errorlevel; hang_up TRUE drops the caller. Does not return unless
 * gh_noexit is TRUE. */
void gh_exit(int16_t errorlevel, char hang_up);
/* One pass of the kernel: carrier, time, inactivity, input, sysop keys, status line. */
void gh_kernel(void);
/* Waits about that many milliseconds with the sysop's screen shown and the kernel running, so
 * it may end the session. A door's pause (the closing window's second) goes through it. */
void gh_sleep(uint16_t milliseconds);
/* The configuration-file reader a door installs in gh_config_file. */
void option_config(void);

/* ---- Terminal I/O (kit/terminal) ----
 * Every operation below that sends or waits runs the kernel, and so may end the session (a
 * lost carrier, the time used up, inactivity, a sysop's key) and not return. */

/* Sends count bytes as they are; with local_echo also draws them on the local screen as
 * they come (control bytes acted on, no ANSI interpreted). */
void gh_disp(const char *bytes, uint16_t count, char local_echo);
/* Sends a NUL-terminated string and shows it on the local screen (NULL sends nothing). */
void gh_disp_str(const char *string);
/* Sends one character and shows it locally. */
void gh_putch(char ch);
/* Sends ch count times (one AVATAR code for an AVATAR caller) and shows it locally. */
void gh_repeat(char ch, uint8_t count);
/* Sets the colour (a PC attribute byte) on both screens, in ANSI or AVATAR; -1 changes
 * nothing. gh_error 2 for a caller with neither. */
void gh_set_attrib(int16_t attribute);
/* Clears both screens, unless the caller's settings refuse clearing; the colour is sent again
 * in full afterwards. */
void gh_clr_scr(void);
/* Moves the cursor on both screens (1-based); gh_error 3 below 1 (still carried out), 2 for
 * a caller with neither ANSI nor AVATAR. */
void gh_set_cursor(int16_t row, int16_t column);
/* printf to both screens, with colour codes: gh_colour_char (default '@') followed by an
 * attribute byte, and colour words between two gh_colour_delimiter characters (default '`',
 * for instance "`bright red on blue`"). A literal '@' or '`' therefore needs the code set to 0
 * first: "bob@example.com" would lose its 'e' as an attribute. gh_error 1 without memory. */
void gh_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* The attribute that colour words name ("bright white on red", "flashing yellow"); grey on
 * black (7) for words it does not know. */
uint8_t gh_colour_config(const char *text);
/* The next key from either side (0 when none waits and wait is FALSE); an Alt, function or
 * cursor key arrives as 0, then its scan code on the next call. gh_last_input says which side
 * (non-zero the local keyboard). */
uint8_t gh_get_key(char wait);
/* Waits for one of the characters of allowed (case-blind) and returns it as allowed has it;
 * gh_error 3 and 0 for NULL. */
char gh_get_answer(const char *allowed);
/* Reads a line of at most max_length characters, each between lowest and highest, with
 * echo and backspace, into buffer (which must hold max_length + 1); ends at Enter. */
void gh_input_str(char *buffer, int16_t max_length, uint8_t lowest, uint8_t highest);
/* Drops every key waiting from either side. */
void gh_clear_keybuffer(void);
/* Name case in place: lower case, then upper case at the start and after each space
 * (code page 437's accented letters too); one trailing line end removed. */
void toname(char *name);

/* Interprets one character on the local screen and sends it to the caller. */
void gh_emulate(char ch);
/* Shows a display file in the richest form the caller can take (.RIP, .AVT, .ANS, .ASC). */
int16_t gh_send_file(const char *filename);
/* Copies a rectangle of the local window into block (2 bytes a cell). */
int16_t gh_gettext(int16_t left, int16_t top, int16_t right, int16_t bottom, void *block);
/* Draws a framed window on both screens; returns a handle holding what it covers, or NULL. */
void *gh_window_create(int16_t left, int16_t top, int16_t right, int16_t bottom,
                       const char *title, uint8_t board_colour, uint8_t title_colour,
                       uint8_t inside_colour, uint8_t flags);
/* Gives back a handle gh_window_create returned (NULL does nothing). */
void gh_window_free(void *handle);

/* ---- Sysop interaction (kit/sysop) ---- */

/* Selects status-line page 0-7, or 8 for off. */
void gh_set_statusline(char page);
/* Draws text on the local screen only (never sent to the caller), from column 1-80 and row
 * 1-25, in attribute, whatever the caller's window; what passes column 80 is cut, control
 * bytes are drawn as their glyphs, the screen never scrolls, and the cursor and window are
 * left as they were. For a personality's status rows (GH_STATUS_ROW1, GH_STATUS_ROW2). */
void gh_local_text(int16_t column, int16_t row, const char *text, uint8_t attribute);
/* Pages the sysop. */
void gh_page(void);
/* Runs a sysop chat until it ends. */
void gh_chat(void);
/*
 * Runs a program while the caller waits, mode 0 (wait) only, and brings the session back as it
 * was: the local screen, window, attribute and cursor, the current directory, the caller's line
 * (closed while the program runs), the time (frozen with gh_spawn_freeze_time, else the whole
 * minutes spent are deducted), the inactivity count, an empty input. path: without a full stop
 * in its last part tried with ".com", ".exe", then as it stands; without a directory part also
 * looked for on PATH. argv: null-terminated, element 0 the program's name (NULL: no arguments;
 * the others, a space before each, at most 125 bytes). envp: null-terminated (NULL: the door's
 * own environment; at most 32766 bytes). Returns the exit code in the low byte and, in the high
 * byte, 0 for a normal end or the number of the signal that killed the program; or -1 with
 * errno (ENOENT, E2BIG, EINVAL, ENOMEM, EACCES when no swap file could be made, or why the
 * program could not be started) and gh_error set (1 memory, 3 a limit or the mode, 4 the
 * program or swap file).
 */
int16_t gh_spawnvpe(int16_t mode, const char *path, char *const argv[], char *const envp[]);

/* ---- Log file (kit/log) ---- */

/* The logging hook a door installs in gh_logfile. */
void option_logfile(void);
/* Opens the log (gh_logfile_name, appended) and writes the session's header and entry line;
 * TRUE when open or logging is off (gh_logfile_disable), FALSE when it cannot be opened. */
int16_t gh_log_open(void);
/* Writes one time-stamped line (control bytes as ^X stand-ins), opening the log first if
 * needed; FALSE with gh_error 3 for NULL, FALSE when the log cannot be opened. */
int16_t gh_log_write(const char *message);

#ifdef __cplusplus
}
#endif

#endif /* GATEHOUSE_H */

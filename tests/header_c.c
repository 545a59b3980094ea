/* The public header must compile as C: a door may be written in C. */
#include "gatehouse.h"

#include <stddef.h>

int main(void) {
    /* The record is byte-packed: members follow each other with no padding. */
    if (offsetof(gh_control_record, baud) != 60) return 1;
    if (offsetof(gh_control_record, gh_com_address) != 64) return 1;
    gh_control.gh_prog_name[0] = 'T';
    return gh_control.gh_prog_name[0] == 'T' ? 0 : 1;
}

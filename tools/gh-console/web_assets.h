// web_assets.h: the browser view's files (tools/gh-console/web/), built into the tool.
//
// The definitions are generated at build time from the files themselves
// (web_embed.cmake), so the tool serves nothing it loads from outside.
#pragma once

#include <string_view>

namespace gh::console_tool::web::assets {

extern const std::string_view index_html;
extern const std::string_view console_css;
extern const std::string_view console_js;

}  // namespace gh::console_tool::web::assets

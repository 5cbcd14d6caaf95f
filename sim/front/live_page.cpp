#include "sim/front/live_page.h"

// Linked in by mbx_embed_file (sim/CMakeLists.txt).
extern "C" {
extern const unsigned char live_page_html[], live_page_js[], live_page_css[];
extern const unsigned int live_page_html_size, live_page_js_size, live_page_css_size;
}

namespace robosim {

const std::vector<LivePageFile> &live_page_files()
{
    static const std::vector<LivePageFile> files = {
        {"/", "text/html; charset=utf-8", live_page_html, live_page_html_size},
        {"/live.js", "text/javascript; charset=utf-8", live_page_js, live_page_js_size},
        {"/live.css", "text/css; charset=utf-8", live_page_css, live_page_css_size},
    };
    return files;
}

} // namespace robosim

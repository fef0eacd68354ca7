// The built-in page set: the files of web/page/, embedded at build time.
#include "web/Pages.h"

#include "PageTexts.h" // generated from web/page/ by CMake

namespace web {

const Page* FindPage(const std::string& path)
{
    static const Page kIndex{"text/html; charset=utf-8", kIndexHtml};
    static const Page kScript{"text/javascript; charset=utf-8", kAppJs};
    static const Page kStyle{"text/css; charset=utf-8", kAppCss};
    if (path == "/" || path == "/index.html") {
        return &kIndex;
    }
    if (path == "/app.js") {
        return &kScript;
    }
    if (path == "/app.css") {
        return &kStyle;
    }
    return nullptr;
}

} // namespace web

// The page set the phone loads: one HTML page with its script and style sheet, built into the
// program (from web/page/) so that nothing is read from the disk to serve them.
//
// Threads: any; the texts never change.
#pragma once

#include <string>

namespace web {

struct Page {
    const char* contentType;
    std::string text;
};

// The page served at path ("/", "/app.js", "/app.css"), or null.
const Page* FindPage(const std::string& path);

} // namespace web

// One request as the handlers see it, and the answers they give, over libmicrohttpd. Every answer
// carries the same safety headers (no caching, no sniffing, no framing, a strict content policy).
//
// Threads: the connection's own thread (the server runs one thread per connection).
#pragma once

#include <microhttpd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct Request {
    MHD_Connection* connection = nullptr;
    std::string method;  // "GET", "POST", ...
    std::string path;    // the URL's path, decoded by the library; never used to name a file
    std::string address; // the peer's address without its port
    std::string body;    // at most Server::kMaxBody bytes
    bool https = false;

    // A query argument, empty when absent.
    std::string Arg(const char* name) const;
    std::string Cookie(const char* name) const;
    std::string Header(const char* name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A whole answer from memory.
MHD_Result Send(const Request& request, unsigned status, const char* contentType, const std::string& body,
                const Headers& headers = {});
MHD_Result SendJson(const Request& request, unsigned status, const std::string& json, const Headers& headers = {});
// {"error": message}
MHD_Result SendError(const Request& request, unsigned status, const std::string& message, const Headers& headers = {});
// An open file (the answer closes it) as an attachment named downloadName.
MHD_Result SendFile(const Request& request, int fd, uint64_t size, const char* contentType,
                    const std::string& downloadName);

// A multipart stream of JPEG pictures ("multipart/x-mixed-replace"), which an <img> shows as a
// moving picture. Next blocks until the next picture is due and gives it; false ends the stream.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual bool Next(std::string& jpeg) = 0;
};
MHD_Result SendPictures(const Request& request, std::unique_ptr<PictureSource> source);

} // namespace web

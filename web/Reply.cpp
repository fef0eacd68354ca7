// Answers over libmicrohttpd: whole texts, files and picture streams.
#include "web/Reply.h"

#include "foundation/Util.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace web {

namespace {

// The boundary is named in the stream's Content-Type header and opens every picture part.
constexpr char kBoundary[] = "tavrelframe";

void AddCommonHeaders(MHD_Response* response, const Headers& headers)
{
    // Every reply gets these fixed headers; no-store keeps status, lists and pictures from being
    // served from a cache. The caller's headers are added after them.
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'self'; img-src 'self'; frame-ancestors 'none'; form-action 'self'");
    for (const auto& [name, value] : headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
}

MHD_Result Queue(const Request& request, unsigned status, MHD_Response* response)
{
    if (!response) {
        // A null response means creation failed, and MHD_NO is returned without queuing anything.
        return MHD_NO; // out of memory: the library closes the connection
    }
    const MHD_Result result = MHD_queue_response(request.connection, status, response);
    // The queued connection holds its own reference, so dropping ours here frees the response only
    // after it has been sent.
    MHD_destroy_response(response);
    return result;
}

// Feeds a picture source to the library a block at a time: each picture goes out as one part.
struct PictureStream {
    std::unique_ptr<PictureSource> source;
    std::string pending; // the part being sent
    size_t sent = 0;     // bytes of pending already handed over

    // The library's content reader. When the previous part is fully handed over, it blocks in
    // source->Next for the next picture and builds one part: boundary line, headers, blank line,
    // JPEG, CRLF. It then copies up to `max` bytes of that part. The position argument is ignored
    // because the data is only ever read in order.
    static ssize_t Read(void* context, uint64_t, char* buffer, size_t max)
    {
        auto* stream = static_cast<PictureStream*>(context);
        if (stream->sent == stream->pending.size()) {
            std::string jpeg;
            if (!stream->source->Next(jpeg)) {
                return MHD_CONTENT_READER_END_OF_STREAM;
            }
            // 128 bytes hold the fixed text, the 11-character boundary and a length of up to 20
            // digits.
            char head[128];
            std::snprintf(head, sizeof head, "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n", kBoundary,
                          jpeg.size());
            stream->pending = head + jpeg + "\r\n";
            stream->sent = 0;
        }
        // A part larger than `max` is handed over across several calls. For example, a 100 KB part
        // with a 64 KB block goes out in two calls before Next is asked again.
        const size_t n = std::min(max, stream->pending.size() - stream->sent);
        std::memcpy(buffer, stream->pending.data() + stream->sent, n);
        stream->sent += n;
        return static_cast<ssize_t>(n);
    }
    // The library calls this when the response is destroyed; it frees the stream and, with it, the
    // picture source.
    static void Free(void* context) { delete static_cast<PictureStream*>(context); }
};

} // namespace

std::string Request::Arg(const char* name) const
{
    // An absent argument and an empty one both give "".
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    return value ? value : "";
}

std::string Request::Cookie(const char* name) const
{
    const char* value = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, name);
    return value ? value : "";
}

std::string Request::Header(const char* name) const
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

MHD_Result Send(const Request& request, unsigned status, const char* contentType, const std::string& body,
                const Headers& headers)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response) {
        MHD_add_response_header(response, "Content-Type", contentType);
        AddCommonHeaders(response, headers);
    }
    return Queue(request, status, response);
}

MHD_Result SendJson(const Request& request, unsigned status, const std::string& json, const Headers& headers)
{
    return Send(request, status, "application/json; charset=utf-8", json, headers);
}

MHD_Result SendError(const Request& request, unsigned status, const std::string& message, const Headers& headers)
{
    return SendJson(request, status, "{\"error\": " + Util::JsonString(message) + "}", headers);
}

MHD_Result SendFile(const Request& request, int fd, uint64_t size, const char* contentType,
                    const std::string& downloadName)
{
    // On success the response owns fd; on failure fd is closed here, so the caller never closes
    // it.
    MHD_Response* response = MHD_create_response_from_fd64(size, fd);
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", contentType);
    std::string safeName;
    for (char c : downloadName) {
        // Quotes, backslashes and control characters become '_' so the name stays inside the
        // quoted filename; for example, a"b.avi becomes a_b.avi.
        safeName += c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
    }
    AddCommonHeaders(response, {{"Content-Disposition", "attachment; filename=\"" + safeName + "\""}});
    return Queue(request, MHD_HTTP_OK, response);
}

MHD_Result SendPictures(const Request& request, std::unique_ptr<PictureSource> source)
{
    // Once the response exists, the stream is owned by it and freed through PictureStream::Free.
    auto* stream = new PictureStream{std::move(source), {}, 0};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, &PictureStream::Read, stream, &PictureStream::Free);
    if (!response) {
        // Free was never registered because creation failed, so the stream is deleted here.
        delete stream;
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type",
                            (std::string("multipart/x-mixed-replace; boundary=") + kBoundary).c_str());
    AddCommonHeaders(response, {});
    return Queue(request, MHD_HTTP_OK, response);
}

} // namespace web

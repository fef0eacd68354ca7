// A libjpeg decompressor with a way back out of fatal errors.
#include "media/filters/JpegDecompressor.h"

namespace media {

JpegDecompressor::JpegDecompressor()
{
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr common) {
        JpegDecompressor* self = static_cast<JpegDecompressor*>(common->client_data);
        (*common->err->format_message)(common, self->message);
        std::longjmp(self->escape, 1);
    };
    errors.output_message = [](j_common_ptr) {};
    info.client_data = this;
    jpeg_create_decompress(&info);
}

JpegDecompressor::~JpegDecompressor() { jpeg_destroy_decompress(&info); }

void JpegDecompressor::Begin()
{
    if (used) {
        // The error manager and the client data are the caller's fields and stay as they are.
        jpeg_destroy_decompress(&info);
        jpeg_create_decompress(&info);
    }
    used = true;
}

} // namespace media

// A libjpeg decompressor with a way back out of fatal errors.
#include "media/filters/JpegDecompressor.h"

#include <jerror.h>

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
    errors.emit_message = [](j_common_ptr common, int level) {
        if (level >= 0) {
            return; // trace messages
        }
        JpegDecompressor* self = static_cast<JpegDecompressor*>(common->client_data);
        ++common->err->num_warnings;
        const int code = common->err->msg_code;
        // Bytes between segments (some cameras pad) and unknown JFIF versions leave every pixel intact.
        const bool lost = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                          code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL;
        if (lost && self->damage == 0) {
            self->damage = code;
            (*common->err->format_message)(common, self->damageMessage);
        }
    };
    info.client_data = this;
    // Making it can fail already (out of memory): the escape must be set before libjpeg is
    // called, and the first Begin tries again under the caller's own.
    if (setjmp(escape) == 0) {
        Create();
    }
}

JpegDecompressor::~JpegDecompressor() { jpeg_destroy_decompress(&info); }

void JpegDecompressor::Create()
{
    // A creation that jumps out half-way leaves nothing to use; destroying it stays safe.
    created = false;
    jpeg_create_decompress(&info);
    created = true;
}

void JpegDecompressor::Begin()
{
    if (used || !created) {
        // The error manager and the client data are the caller's fields and stay as they are.
        jpeg_destroy_decompress(&info);
        Create();
    }
    used = true;
    damage = 0;
    damageMessage[0] = 0;
}

} // namespace media

// MJPEG compression through libjpeg-turbo's raw data interface.
#include "dodidada/library/MjpegEncoder.h"

#include "dodidada/dodidada.h"
#include "dodidada/library/MethodNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dodidada {

namespace {

constexpr double kMinScale = 1;    // best quality libjpeg scales to
constexpr double kMaxScale = 5000; // quality 1
constexpr double kFixedScale = 50; // quality 75, also where steering starts

int RoundUp16(int value) { return (value + 15) & ~15; }

// Copies a plane into a larger one, repeating its last column and row into the margin.
void CopyPadded(const uint8_t* source, int width, int height, uint8_t* target, int targetWidth,
                int targetHeight)
{
    for (int row = 0; row < targetHeight; ++row) {
        const uint8_t* from = source + static_cast<size_t>(std::min(row, height - 1)) * width;
        uint8_t* to = target + static_cast<size_t>(row) * targetWidth;
        std::memcpy(to, from, width);
        std::memset(to + width, from[width - 1], targetWidth - width);
    }
}

} // namespace

MjpegEncoder::MjpegEncoder(int width, int height, int frameTime, int bitrate, const char* dct,
                           const char* idct)
    : width(width), height(height)
{
    setupState = SizeProblem(VideoAPI::MJPEG, width, height);
    if (!setupState.empty()) {
        return;
    }
    if (bitrate > 0 && frameTime > 0) {
        targetBytes = bitrate / 8.0 * frameTime / 1e6;
    }
    // Rows of whole blocks are read from the picture itself, the rows below it repeated from its
    // last one; only a width that is not a multiple of 16 needs a padded copy of the picture.
    if (width % 16) {
        paddedWidth = RoundUp16(width);
        paddedHeight = RoundUp16(height);
        padded.resize(static_cast<size_t>(paddedWidth) * paddedHeight * 3 / 2);
    }
    // A guess that fits most frames; the destination grows when one does not fit.
    output.resize(static_cast<size_t>(width) * height / 2 + 4096);

    const std::optional<J_DCT_METHOD> method = JpegDctMethod(dct);
    if (Setup(method.value_or(JDCT_ISLOW))) {
        // An unknown method text is reported but does not stop the recording.
        setupState = MethodProblem(dct, idct);
    }
}

MjpegEncoder::~MjpegEncoder()
{
    if (created) {
        jpeg_destroy_compress(&cinfo);
    }
}

bool MjpegEncoder::Setup(J_DCT_METHOD method)
{
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnError;
    errors.manager.output_message = OnMessage;
    if (setjmp(errors.jump)) {
        setupState = std::string("JPEG compressor setup failed: ") + errors.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    created = true;

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // 4:2:0: luma 2x2, both chroma planes 1x1.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.raw_data_in = TRUE;
    cinfo.dct_method = method;

    destination.owner = this;
    destination.manager.init_destination = InitDestination;
    destination.manager.empty_output_buffer = GrowDestination;
    destination.manager.term_destination = TermDestination;
    cinfo.dest = &destination.manager;
    return true;
}

int MjpegEncoder::Scale() const { return static_cast<int>(std::lround(scale)); }

int MjpegEncoder::Encode(const uint8_t* y, const uint8_t* cb, const uint8_t* cr)
{
    if (!created) {
        return 0;
    }
    if (!y || !cb || !cr) {
        frameState = "picture plane missing";
        return 0;
    }
    const uint8_t* planes[3] = {y, cb, cr};
    int pitches[3] = {width, width / 2, width / 2};
    int rows = height;
    if (!padded.empty()) {
        PadPicture(y, cb, cr);
        const size_t lumaSize = static_cast<size_t>(paddedWidth) * paddedHeight;
        planes[0] = padded.data();
        planes[1] = padded.data() + lumaSize;
        planes[2] = padded.data() + lumaSize * 5 / 4;
        pitches[0] = paddedWidth;
        pitches[1] = pitches[2] = paddedWidth / 2;
        rows = paddedHeight;
    }
    if (!Compress(planes, pitches, rows)) {
        frameState = std::string("JPEG compression failed: ") + errors.message;
        return 0;
    }
    frameState.clear();
    Steer(outputSize);
    return static_cast<int>(outputSize);
}

bool MjpegEncoder::Compress(const uint8_t* const planes[3], const int pitches[3], int rows)
{
    // Only plain data lives in this frame, so the jump back from libjpeg skips no destructor.
    JSAMPROW lumaRows[16];
    JSAMPROW cbRows[8];
    JSAMPROW crRows[8];
    JSAMPARRAY image[3] = {lumaRows, cbRows, crRows};
    if (setjmp(errors.jump)) {
        jpeg_abort_compress(&cinfo);
        return false;
    }
    jpeg_set_linear_quality(&cinfo, Scale(), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Each call takes one row of 16x16 blocks: 16 luma rows and 8 rows of each chroma plane. The
    // planes hold whole blocks across; below their last row (rows luma rows, rows / 2 chroma
    // rows, rows even) the last row is given again, as a padded copy would repeat it.
    for (int row = 0; row < height; row += 16) {
        for (int i = 0; i < 16; ++i) {
            const size_t lumaRow = static_cast<size_t>(std::min(row + i, rows - 1));
            lumaRows[i] = const_cast<JSAMPROW>(planes[0] + lumaRow * pitches[0]);
        }
        for (int i = 0; i < 8; ++i) {
            const size_t chromaRow = static_cast<size_t>(std::min(row / 2 + i, rows / 2 - 1));
            cbRows[i] = const_cast<JSAMPROW>(planes[1] + chromaRow * pitches[1]);
            crRows[i] = const_cast<JSAMPROW>(planes[2] + chromaRow * pitches[2]);
        }
        jpeg_write_raw_data(&cinfo, image, 16);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

void MjpegEncoder::PadPicture(const uint8_t* y, const uint8_t* cb, const uint8_t* cr)
{
    const size_t lumaSize = static_cast<size_t>(paddedWidth) * paddedHeight;
    CopyPadded(y, width, height, padded.data(), paddedWidth, paddedHeight);
    CopyPadded(cb, width / 2, height / 2, padded.data() + lumaSize, paddedWidth / 2, paddedHeight / 2);
    CopyPadded(cr, width / 2, height / 2, padded.data() + lumaSize * 5 / 4, paddedWidth / 2,
               paddedHeight / 2);
}

// The size of a JPEG image falls roughly in proportion to the quality scale, so the scale is
// multiplied by the ratio of the last size to the size wanted next. The size wanted is the
// target less a share of what earlier frames overspent, which brings the average onto the
// target; the overspend is bounded so that a scene change does not starve later frames.
void MjpegEncoder::Steer(size_t bytes)
{
    if (targetBytes <= 0 || bytes == 0) {
        return;
    }
    const double bound = 4 * targetBytes;
    budgetError = std::clamp(budgetError + static_cast<double>(bytes) - targetBytes, -bound, bound);
    const double wanted = std::clamp(targetBytes - budgetError / 8, targetBytes / 2, targetBytes * 2);
    const double ratio = std::clamp(static_cast<double>(bytes) / wanted, 0.25, 4.0);
    scale = std::clamp(scale * ratio, kMinScale, kMaxScale);
}

void MjpegEncoder::OnError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void MjpegEncoder::OnMessage(j_common_ptr cinfo)
{
    // Warnings are not worth a line on standard error; the last one is kept for the state.
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
}

void MjpegEncoder::InitDestination(j_compress_ptr cinfo)
{
    MjpegEncoder* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    cinfo->dest->next_output_byte = self->output.data();
    cinfo->dest->free_in_buffer = self->output.size();
}

boolean MjpegEncoder::GrowDestination(j_compress_ptr cinfo)
{
    MjpegEncoder* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    // libjpeg calls this when the buffer is full: keep all of it and continue behind it.
    const size_t used = self->output.size();
    bool grown = true;
    try {
        self->output.resize(used * 2);
    } catch (...) {
        grown = false;
    }
    if (!grown) {
        std::snprintf(self->errors.message, sizeof self->errors.message, "out of memory for a frame");
        std::longjmp(self->errors.jump, 1);
    }
    cinfo->dest->next_output_byte = self->output.data() + used;
    cinfo->dest->free_in_buffer = self->output.size() - used;
    return TRUE;
}

void MjpegEncoder::TermDestination(j_compress_ptr cinfo)
{
    MjpegEncoder* self = reinterpret_cast<Destination*>(cinfo->dest)->owner;
    self->outputSize = self->output.size() - cinfo->dest->free_in_buffer;
}

} // namespace dodidada

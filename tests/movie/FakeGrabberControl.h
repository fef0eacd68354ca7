// A sample grabber's control face for driving the preview callback without a graph: it answers
// a YUY2 connection type of the size given and the RGB565 preview type, as a connected grabber
// does. Lives on the caller's stack: reference counting is a no-op.
#pragma once

#include "media/framework/MediaType.h"
#include "recording/SampleGrabber.h"

#include <cstring>
#include <vector>

namespace movie_test {

class FakeGrabberControl : public ISampleGrabberControl {
public:
    FakeGrabberControl(int32_t width, int32_t height) : connection(MEDIATYPE_Video), preview(MEDIATYPE_Video)
    {
        connection.SetSubtype(&MEDIASUBTYPE_YUY2);
        connection.SetFormatType(&FORMAT_VideoInfo);
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(connection.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        std::memset(info, 0, sizeof(VIDEOINFOHEADER));
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = height;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 16;
        info->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 2);
        preview.SetSubtype(&MEDIASUBTYPE_RGB565);
        preview.SetFormatType(&FORMAT_VideoInfo);
    }

    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetAutorotation(bool) override { return S_OK; }
    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE*, bool) override { return S_OK; }
    HRESULT GetAcceptedMediaType(AM_MEDIA_TYPE* type) override { return CopyMediaType(type, &preview); }
    HRESULT QueryConnectionType(AM_MEDIA_TYPE* type) override { return CopyMediaType(type, &connection); }
    HRESULT SetCallback(SAMPLECALLBACK) override { return S_OK; }
    HRESULT SetPrivateBuffer(ALLOCATOR_PROPERTIES*, BYTE*) override { return E_NOTIMPL; }

    // A flat YUY2 picture of luma y (grey), as the camera would deliver it.
    static std::vector<uint8_t> FlatPicture(int32_t width, int32_t height, uint8_t y)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 2);
        for (size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = y;
            bytes[i + 1] = 128;
        }
        return bytes;
    }

private:
    CMediaType connection;
    CMediaType preview;
};

} // namespace movie_test

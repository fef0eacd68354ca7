// The platform's source for ".avi" and ".wmv" files (AddSourceFilter): one output stream of YV12
// pictures of the file's size, with the file's frame time in the format block, delivered at the
// file's own pace (the consumers treat it like a camera); the end of the file ends the stream.
//
// Threads: Load and connection on the graph's thread under the filter lock, only while stopped;
// the stream's worker thread decodes and delivers between Active and Inactive. `decoder` (set
// once, by the first Load) belongs to whichever of the two may run at the moment.
#pragma once

#include "media/framework/Interfaces.h"
#include "media/framework/ObjectFactory.h"
#include "media/framework/Source.h"
#include "media/filters/VideoFileDecoder.h"

#include <memory>
#include <string>

inline constexpr CLSID CLSID_VideoFileSource = FrameworkGuid(0x111);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeResult(0x8004022Fu);

class CVideoFileSource;

class CVideoFileStream : public CSourceStream {
public:
    CVideoFileStream(HRESULT* result, CVideoFileSource* filter);

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;

private:
    CVideoFileSource* source;
    int64_t startMicroseconds = 0; // platform counter when streaming began; worker thread
    int64_t delivered = 0;         // pictures handed out since the file was opened or rewound
};

class CVideoFileSource : public CSource, public IFileSourceFilter {
public:
    CVideoFileSource(IUnknown* outer, HRESULT* result);
    ~CVideoFileSource() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFileSourceFilter
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPWSTR* fileName, AM_MEDIA_TYPE* type) override;

private:
    friend class CVideoFileStream;
    std::unique_ptr<media::VideoFileDecoder> decoder; // made by the first Load
    std::wstring fileName;
    CVideoFileStream* stream; // owned by CSource
};

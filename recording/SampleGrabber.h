// The sample grabber: an in-place transform between the video source and the file capturer.
// It narrows the type its input accepts (so that one type runs through the whole chain), turns
// camera pictures upright in their own buffer, and hands each picture to the application's
// callback (the preview) before passing it downstream in the same buffer.
#pragma once

#include "media/framework/MemAllocator.h"
#include "media/framework/TransInPlaceFilter.h"
#include "recording/AutoRotator.h"

// {2FA4F053-6D60-4CB0-9503-8E89234F3F73}
inline constexpr CLSID CLSID_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};
// {6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}
inline constexpr IID IID_ISampleGrabberControl = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

// The application's picture callback: the sample, its start and stop times (100-ns units,
// shifted by the segment start) and whether the media type changed since the last call. Its
// result decides the picture's fate: S_OK passes it on, S_FALSE drops it, a failure goes back
// upstream.
using SAMPLECALLBACK = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, bool typeChanged);

struct ISampleGrabberControl : IUnknown {
    virtual HRESULT SetAutorotation(bool autorotation) = 0;
    // Null sets the empty type (accepts everything); setOutput also makes it the output pin's type.
    virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type, bool setOutput) = 0;
    // A copy the caller frees with FreeMediaType.
    virtual HRESULT GetAcceptedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryConnectionType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetCallback(SAMPLECALLBACK callback) = 0;
    // Makes the input deliver into the caller's buffer (exactly one buffer); only before connection.
    virtual HRESULT SetPrivateBuffer(ALLOCATOR_PROPERTIES* properties, BYTE* buffer) = 0;
};

class CSampleGrabberInputPin;

// An allocator whose one set of samples lies in a buffer the application supplied. It takes
// only the properties the application gave (same alignment and prefix, no more or larger
// buffers) and always answers with them.
// Threads: as CMemAllocator; the stored properties and buffer never change after creation.
class CSampleGrabberAllocator : public CMemAllocator {
public:
    CSampleGrabberAllocator(CSampleGrabberInputPin* pin, const ALLOCATOR_PROPERTIES& properties, BYTE* buffer,
                            HRESULT* result);

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

protected:
    HRESULT Alloc() override;

private:
    CSampleGrabberInputPin* pin; // the owner, which outlives the allocator's use in a connection
    ALLOCATOR_PROPERTIES wanted; // what the application supplied
    BYTE* buffer;                // the application's memory, not owned
};

class CSampleGrabber;

// The grabber's input: offers the accepted type as its one proposal, notes every type change
// for the callback, and proposes the private allocator when there is one.
// Threads: connection and allocator calls on the graph's thread under the filter lock;
// SetMediaType also on the streaming thread (a type change carried by a sample), which is why
// typeChanged is atomic.
class CSampleGrabberInputPin : public CTransInPlaceInputPin {
public:
    CSampleGrabberInputPin(CSampleGrabber* filter, HRESULT* result);
    ~CSampleGrabberInputPin() override;

    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

    HRESULT SetPrivateBuffer(ALLOCATOR_PROPERTIES* properties, BYTE* buffer);

    // True once per type change: reading clears it.
    bool TakeTypeChanged() { return typeChanged.exchange(false); }

private:
    CSampleGrabber* grabber;
    CSampleGrabberAllocator* privateAllocator = nullptr; // one reference; null unless a buffer was supplied
    ALLOCATOR_PROPERTIES privateProperties{0, 0, 0, 0};
    BYTE* privateBuffer = nullptr;                       // the application's, not owned
    std::atomic<bool> typeChanged{false};
};

// Threads: built, connected and set up on the user-interface thread; Receive and Transform run
// on the source's streaming thread. Locks: m_csFilter (the filter lock: state and connection),
// m_csReceive (one sample at a time, base class), and m_Lock, which guards m_mtAccept,
// m_mtInput and m_callback and is held through CheckInputType and the whole of Transform, so the callback
// always runs with it held. Lock order: m_csFilter, then m_csReceive, then m_Lock.
// SetAutorotation and QueryConnectionType take no lock (m_autorotation is atomic).
class CSampleGrabber : public CTransformInPlaceFilter, public ISampleGrabberControl {
public:
    CSampleGrabber(IUnknown* outer, HRESULT* result);
    ~CSampleGrabber() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // ISampleGrabberControl
    HRESULT SetAutorotation(bool autorotation) override;
    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type, bool setOutput) override;
    HRESULT GetAcceptedMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryConnectionType(AM_MEDIA_TYPE* type) override;
    HRESULT SetCallback(SAMPLECALLBACK callback) override;
    HRESULT SetPrivateBuffer(ALLOCATOR_PROPERTIES* properties, BYTE* buffer) override;

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT Transform(IMediaSample* sample) override;

    // A copy of the accepted type, under the lock.
    CMediaType AcceptedType();
    // The input pin's type was set (connection, or a change carried by a sample).
    void InputTypeSet(const CMediaType& type);

private:
    // Turns the picture in sample as the rotation settings ask; E_FAIL for a subtype that
    // cannot be turned or a sample too small for its format.
    HRESULT Rotate(IMediaSample* sample, const CMediaType& connection);
    // Turns one plane of width x height pixels at picture and copies it back.
    void RotatePlane(BYTE* plane, int width, int height, int bitsPerPixel);

    CCritSec m_Lock;
    CMediaType m_mtAccept;                // all-zero identifiers mean "any"; m_Lock
    CMediaType m_mtInput;                 // the input's type, kept here so that no picture copies it; m_Lock
    SAMPLECALLBACK m_callback = nullptr;  // m_Lock
    AutoRotator m_rotator;                // Transform only, under m_Lock
    std::atomic<bool> m_autorotation{true};
};

// Adds the grabber to the classes CoCreateInstance knows, and names its identifiers for logs.
void RegisterSampleGrabber();

// The property bag that tells the capture filter which camera driver to use: it holds one
// property, "VCapName". It lives on its owner's stack for the duration of one call.
#pragma once

#include "media/framework/CaptureInterfaces.h"

#include <atomic>

// Threads: made, written and handed to the capture filter's Load on one thread (the one
// building the graph); it takes no lock.
class SinglePropBag : public IPropertyBag {
public:
    explicit SinglePropBag(int32_t references = 0) : refCount(references) {}
    ~SinglePropBag() { VariantClear(&value); }
    SinglePropBag(const SinglePropBag&) = delete;
    SinglePropBag& operator=(const SinglePropBag&) = delete;

    // Answers the bag itself for the property-bag and base interfaces, without adding a
    // reference (the owner's scope ends the bag, not its count).
    HRESULT QueryInterface(REFIID iid, void** object) override;
    // Count up and down only; the bag is never deleted through them.
    ULONG AddRef() override { return static_cast<ULONG>(++refCount); }
    ULONG Release() override { return static_cast<ULONG>(--refCount); }

    // E_INVALIDARG for any name but "VCapName".
    HRESULT Read(LPCWSTR name, VARIANT* out, IErrorLog* errorLog) override;
    // Keeps the value of "VCapName"; other names are accepted and dropped.
    HRESULT Write(LPCWSTR name, VARIANT* in) override;

private:
    std::atomic<int32_t> refCount;
    VARIANT value; // the driver name, VT_EMPTY until written
};

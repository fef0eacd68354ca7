// The object model: reference counting, interface queries by identifier, aggregation with an
// outer object, and the intrusive ComPtr that owns one reference.
#pragma once

#include "media/framework/MediaResult.h"
#include "media/framework/Types.h"
#include "media/framework/Uuids.h"

#include <atomic>
#include <string>
#include <utility>

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The inner face of an object that may be aggregated: it counts and answers for itself, while
// the IUnknown methods of its interfaces delegate to the outer object.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Hands out interface pointer unk with one added reference.
HRESULT GetInterface(IUnknown* unk, void** object);

// Base of every framework object. The count starts at 0; the creator takes the first reference.
// Threads: any; the count is atomic.
class CUnknown : public INonDelegatingUnknown {
public:
    CUnknown(const char* objectName, IUnknown* outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // The object's own IUnknown: counts and answers for this object even when aggregated.
    IUnknown* InnerUnknown() { return &inner; }
    // Where the interfaces' IUnknown methods go: the outer object, else InnerUnknown().
    IUnknown* GetOwner() const { return owner; }
    const std::string& ObjectName() const { return objectName; }

protected:
    // Runs once when the last reference goes, before any destructor of the object: objects with
    // threads that call into their derived parts end those threads here.
    virtual void OnFinalRelease() {}

    std::atomic<int32_t> refCount{0};

private:
    // The inner face as a true IUnknown, forwarding to the non-delegating methods.
    struct Inner final : IUnknown {
        explicit Inner(CUnknown* object) : self(object) {}
        HRESULT QueryInterface(REFIID iid, void** object) override { return self->NonDelegatingQueryInterface(iid, object); }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
        CUnknown* self;
    };

    std::string objectName;
    Inner inner{this};
    IUnknown* owner; // the outer object when aggregated, else &inner
};

// Every interface's IUnknown methods go to the owner (the object itself, or the outer one).
#define DECLARE_IUNKNOWN                                                                                          \
    HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                                     \
    ULONG Release() override { return GetOwner()->Release(); }

// Owns one reference to an interface.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* raw) : p(raw)
    {
        if (p) {
            p->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p) {}
    ComPtr(ComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other)
    {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* raw)
    {
        ComPtr(raw).Swap(*this);
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* raw)
    {
        ComPtr result;
        result.p = raw;
        return result;
    }
    T* Detach() { return std::exchange(p, nullptr); }
    void Reset()
    {
        if (T* old = std::exchange(p, nullptr)) {
            old->Release();
        }
    }
    void Swap(ComPtr& other) noexcept { std::swap(p, other.p); }

    T* Get() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    explicit operator bool() const { return p != nullptr; }
    // The address for an out parameter; releases what was held.
    T** operator&()
    {
        Reset();
        return &p;
    }
    T** GetAddressOf()
    {
        Reset();
        return &p;
    }

    // Queries another interface of the same object.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>& out) const
    {
        if (!p) {
            out.Reset();
            return E_POINTER;
        }
        return p->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p == b.p; }
    friend bool operator==(const ComPtr& a, const T* b) { return a.p == b; }

private:
    T* p = nullptr;
};

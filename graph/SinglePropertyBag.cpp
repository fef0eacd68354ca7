// The one-property bag.
#include "graph/SinglePropertyBag.h"

#include "foundation/Log.h"
#include "foundation/Util.h"

#include <cwchar>

namespace {
// The one property the bag keeps; Read and Write compare names with it case-sensitively.
constexpr const wchar_t* kDriverProperty = L"VCapName";

// A null name becomes the empty string, so the log formats never receive a null pointer.
std::string Name(LPCWSTR name) { return name ? Util::UnicodeToAnsi(name) : std::string(); }
} // namespace

HRESULT SinglePropBag::QueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IPropertyBag || iid == IID_IUnknown) {
        *object = static_cast<IPropertyBag*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT SinglePropBag::Read(LPCWSTR name, VARIANT* out, IErrorLog*)
{
    // The name is checked before out, so an unknown name answers E_INVALIDARG and logs NOVAR even
    // when out is null.
    if (!name || std::wcscmp(name, kDriverProperty) != 0) {
        Log::Writef(Log::Detail, "Getting prop '%s'... NOVAR", Name(name).c_str());
        return E_INVALIDARG;
    }
    if (!out) {
        return E_POINTER;
    }
    Log::Writef(Log::Detail, "Getting prop '%s'... OK: '%s'", Name(name).c_str(),
                Util::UnicodeToAnsi(value.bstrVal).c_str());
    // VariantCopy gives the caller its own copy to clear, while the bag keeps its value until its
    // destructor.
    return VariantCopy(out, &value);
}

HRESULT SinglePropBag::Write(LPCWSTR name, VARIANT* in)
{
    Log::Writef(Log::Detail, "Set prop '%s'", Name(name).c_str());
    // A null name or value, or any other name, is logged and answered S_OK without being stored.
    if (name && in && std::wcscmp(name, kDriverProperty) == 0) {
        // VariantCopy clears the previously held value before copying, so a second write replaces
        // the first.
        return VariantCopy(&value, in);
    }
    return S_OK;
}

// Identifier texts for log lines and the table of known names.
#include "media/framework/Guid.h"

#include "media/framework/Uuids.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct NamedGuid {
    GUID id;
    std::string name;
};

#define NAMED(id) NamedGuid{id, #id}

std::mutex namesLock; // guards Names()
std::vector<NamedGuid>& Names()
{
    static std::vector<NamedGuid> names = {
        NAMED(GUID_NULL),
        NAMED(MEDIATYPE_Video), NAMED(MEDIATYPE_Audio), NAMED(MEDIATYPE_Stream),
        NAMED(MEDIASUBTYPE_YV12), NAMED(MEDIASUBTYPE_YUY2), NAMED(MEDIASUBTYPE_YVYU), NAMED(MEDIASUBTYPE_UYVY),
        NAMED(MEDIASUBTYPE_I420), NAMED(MEDIASUBTYPE_NV12), NAMED(MEDIASUBTYPE_MJPG),
        NAMED(MEDIASUBTYPE_RGB565), NAMED(MEDIASUBTYPE_RGB555), NAMED(MEDIASUBTYPE_RGB24), NAMED(MEDIASUBTYPE_RGB32),
        NAMED(FORMAT_VideoInfo), NAMED(FORMAT_None),
        NAMED(PIN_CATEGORY_CAPTURE), NAMED(PIN_CATEGORY_PREVIEW), NAMED(PIN_CATEGORY_STILL),
        NAMED(IID_IUnknown), NAMED(IID_IBaseFilter), NAMED(IID_IPin), NAMED(IID_IMemInputPin),
        NAMED(IID_IGraphBuilder), NAMED(IID_IMediaControl), NAMED(IID_IMediaEventEx), NAMED(IID_IMediaPosition),
        NAMED(IID_IBasicVideo), NAMED(IID_ICaptureGraphBuilder2), NAMED(IID_IAMStreamConfig),
        NAMED(CLSID_FilterGraph), NAMED(CLSID_CaptureGraphBuilder), NAMED(CLSID_VideoCapture),
    };
    return names;
}

#undef NAMED

} // namespace

std::string GuidText(const GUID& id)
{
    // The log form has a 16-bit group and then eight byte fields after the third group, two
    // more than the identifier's tail holds: the group shows the tail's first two bytes and the
    // byte fields show the whole tail, so that every bit of the identifier appears.
    char text[48];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X", id.Data1, id.Data2,
                  id.Data3, (id.Data4[0] << 8) | id.Data4[1], id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                  id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

std::string GuidName(const GUID& id)
{
    {
        std::lock_guard lock(namesLock);
        for (const NamedGuid& entry : Names()) {
            if (entry.id == id) {
                return entry.name;
            }
        }
    }
    return GuidText(id);
}

void RegisterGuidName(const GUID& id, const std::string& name)
{
    std::lock_guard lock(namesLock);
    for (NamedGuid& entry : Names()) {
        if (entry.id == id) {
            entry.name = name;
            return;
        }
    }
    Names().push_back(NamedGuid{id, name});
}

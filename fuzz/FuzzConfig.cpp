// config.xml through mounting, typed reads, attribute writes and a save that is read back.
// Input: a settings text; its last bytes also serve as a value to set.
// Properties: nothing crashes or overflows the stack; a save that succeeds reads back to the
// same value for every key the text had, and a refused text mounts nothing.
#include "FuzzSupport.h"

#include "foundation/Config.h"

#include <string>
#include <tinyxml.h>
#include <vector>

namespace {

// The keys of up to 64 attributes and texts below node, as "Element/Child.attribute".
void CollectKeys(const TiXmlNode* node, const std::string& prefix, std::vector<std::string>& keys, int depth)
{
    for (const TiXmlNode* child = node->FirstChild(); child && keys.size() < 64 && depth < 8;
         child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (!element) {
            continue;
        }
        const std::string path = prefix + "/" + element->ValueStr();
        keys.push_back(path);
        for (const TiXmlAttribute* a = element->FirstAttribute(); a && keys.size() < 64; a = a->Next()) {
            keys.push_back(path + "." + a->NameTStr());
        }
        CollectKeys(element, path, keys, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Config config("", "");
    const bool mounted = config.MountXml("USR", text);
    const TiXmlNode* user = config.FindNode("USR");
    if (!mounted && user) {
        FUZZ_CHECK(user->FirstChild() == nullptr);
    }
    std::vector<std::string> keys;
    if (user) {
        CollectKeys(user, "", keys, 0);
    }
    for (const std::string& key : keys) {
        (void)config.GetValue<int>("USR" + key, 7);
        (void)config.GetValue<bool>("USR" + key, false);
        (void)config.GetValue<std::string>("USR" + key, "x");
    }
    // A value from the input set on a known key and on the first key found.
    const std::string value = text.substr(text.size() > 16 ? text.size() - 16 : 0);
    config.SetAttribute("USR/Encoder/Mpeg", "bitrate", value);
    config.SetAttribute("USR/Application/Output", "maxFileSize", static_cast<int>(size * 2654435761u));
    if (!keys.empty() && keys.front().find('.') == std::string::npos) {
        config.SetAttribute("USR" + keys.front(), "fuzz", value);
    }
    keys.push_back("/Encoder/Mpeg.bitrate");
    keys.push_back("/Application/Output.maxFileSize");

    fuzz::ClearScratch();
    const std::string path = fuzz::ScratchFolder() + "config.xml";
    if (config.SaveFile(path, "USR")) {
        FUZZ_CHECK(config.MountFile("AGAIN", path));
        for (const std::string& key : keys) {
            FUZZ_CHECK(config.GetValue<std::string>("USR" + key, "\x01missing") ==
                       config.GetValue<std::string>("AGAIN" + key, "\x01missing"));
        }
    }
    return 0;
}

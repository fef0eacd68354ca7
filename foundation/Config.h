// The settings store: one XML tree into which documents are mounted under names ("USR" for the
// user's config.xml, "SYS" for the built-in defaults), read by keys such as
// "USR/Application/Output.maxTotalSize" with a typed default.
//
// Threads: reads come from the UI thread and from filter threads and only walk the tree; writes
// and saves happen on the UI thread while no movie runs. The tree takes no lock; warnedLock only
// guards the set of warnings already written.
#pragma once

#include "foundation/Any.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <string>
#include <tinyxml.h>

class Config {
public:
    // Marks a node of the tree as a mount point.
    struct MountTag {};

    Config(const std::string& fileName, const std::string& mountPoint);
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The store; null (with a failed-check line) when there is none.
    static Config* GetInstance();
    // The store without the failed-check line, for code that also runs without one (tools, tests).
    static Config* Find();

    bool MountFile(const std::string& mountPoint, const std::string& fileName);
    bool MountXml(const std::string& mountPoint, const std::string& xmlText);

    // Typed reads for int, bool and std::string; a missing or unconvertible value gives the
    // default and a warning line.
    template <class T>
    T GetValue(const std::string& key, const T& defaultValue) const;
    std::string GetValue(const std::string& key, const char* defaultValue) const
    {
        return GetValue<std::string>(key, std::string(defaultValue));
    }

    // Through the instance, or the default when there is no store.
    template <class T>
    static T Value(const std::string& key, const T& defaultValue)
    {
        const Config* config = Find();
        return config ? config->GetValue<T>(key, defaultValue) : defaultValue;
    }
    static std::string Value(const std::string& key, const char* defaultValue)
    {
        return Value<std::string>(key, std::string(defaultValue));
    }

    // The node the key names; with an attribute part only an element that has that attribute.
    TiXmlNode* FindNode(const std::string& key) const;

    // Sets an attribute of the element named by elementKey (no attribute part). When the element
    // is missing (no config.xml, or a file without it) the elements on the way are created, so a
    // setting the user changes is never dropped. False only for a key outside any mount point.
    bool SetAttribute(const std::string& elementKey, const std::string& name, const std::string& value);
    bool SetAttribute(const std::string& elementKey, const std::string& name, int value);

    bool SaveFile(const std::string& fileName, const std::string& branch);

    static bool IsMountNode(const TiXmlNode* node);
    // The built-in "SYS" document.
    static const char* BuiltInDocument();

private:
    bool RawValue(const std::string& key, std::string& value) const;
    // Logs a settings warning the first time its text comes up; settings read per frame would
    // otherwise repeat the same line for as long as the recorder runs.
    void WarnOnce(const std::string& message) const;
    TiXmlNode* FindOrCreateMount(const std::string& mountPoint);

    std::unique_ptr<TiXmlNode> root; // mount node without a name
    mutable std::mutex warnedLock;                    // guards warned; readers run on several threads
    mutable std::unordered_set<std::string> warned;   // warning texts already logged
    bool registered = false;
};

extern template int Config::GetValue<int>(const std::string&, const int&) const;
extern template bool Config::GetValue<bool>(const std::string&, const bool&) const;
extern template std::string Config::GetValue<std::string>(const std::string&, const std::string&) const;

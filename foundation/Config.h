// The settings store: one XML tree into which documents are mounted under names ("USR" for the
// user's config.xml, "SYS" for the built-in defaults), read by keys such as
// "USR/Application/Output.maxTotalSize" with a typed default.
//
// Threads: reads come from the UI thread and from filter threads and only walk the tree; writes
// and saves happen on the UI thread while no movie runs. The tree takes no lock; warnedLock only
// guards the set of warnings already written. Mounting (and mountProblem) is UI thread only.
#pragma once

#include "foundation/Any.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <string>
#include <vector>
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

    // Mounts a document. A text that is too large, nested too deep, not valid UTF-8 or holds a
    // zero byte is refused with one log line before the parser sees it; a refused or broken
    // document mounts nothing, and MountProblem then says why. A missing file is no problem.
    bool MountFile(const std::string& mountPoint, const std::string& fileName);
    bool MountXml(const std::string& mountPoint, const std::string& xmlText);
    // Why the last MountFile or MountXml mounted nothing ("elements nested deeper than 64
    // levels", ...); empty after a good mount or a missing file.
    const std::string& MountProblem() const { return mountProblem; }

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

    // Writes the branch into fileName through a file beside it, which must read back to the same
    // elements and values before it replaces the old file; false (old file kept) otherwise.
    bool SaveFile(const std::string& fileName, const std::string& branch);

    // The range an int setting is held to, by its key without the mount point
    // ("Encoder/Mpeg.bitrate"); null for settings without one. A value outside is replaced by
    // the nearer end, with a warning line.
    struct Range {
        int low;
        int high;
    };
    static const Range* RangeOf(const std::string& key);

    // Values of the user's settings ("USR") that cannot be used, each said once with the value
    // used instead: the readers add them as they meet them (a value that is no number, outside
    // its range, a camera format the camera does not offer), and the recorder takes them to show
    // on standard error or on its message page. Any thread.
    static void ReportProblem(const std::string& text);
    static std::vector<std::string> TakeProblems();

    static bool IsMountNode(const TiXmlNode* node);
    // The built-in "SYS" document.
    static const char* BuiltInDocument();
    // The capture files' name pattern: programFolder (ending with a separator) followed by the
    // "SYS/Application/Output" setting, or by the built-in pattern when there is none.
    static std::string CapturePattern(const std::string& programFolder);

private:
    bool RawValue(const std::string& key, std::string& value) const;
    // "Encoder/Mpeg maxFps" for "USR/Encoder/Mpeg.maxFps": where the value stands in config.xml.
    static std::string UserKey(const std::string& key);
    // Logs a settings warning the first time its text comes up; settings read per frame would
    // otherwise repeat the same line for as long as the recorder runs.
    void WarnOnce(const std::string& message) const;
    TiXmlNode* FindOrCreateMount(const std::string& mountPoint);
    // Logs why the text for mountPoint is refused and keeps it for MountProblem; false.
    bool Refuse(const std::string& mountPoint, const std::string& problem);
    // Why the file at path does not read back to saved's children; empty when it does.
    static std::string ReadBackProblem(const std::string& path, const TiXmlNode& saved);

    std::unique_ptr<TiXmlNode> root; // mount node without a name
    mutable std::mutex warnedLock;                    // guards warned; readers run on several threads
    mutable std::unordered_set<std::string> warned;   // warning texts already logged
    bool registered = false;
    std::string mountProblem; // why the last mount failed; UI thread
};

extern template int Config::GetValue<int>(const std::string&, const int&) const;
extern template bool Config::GetValue<bool>(const std::string&, const bool&) const;
extern template std::string Config::GetValue<std::string>(const std::string&, const std::string&) const;

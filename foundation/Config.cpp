// Mounting, key lookup, typed reads, attribute writes and saving of the settings tree.
#include "foundation/Config.h"

#include "platform/Files.h"
#include "platform/LastError.h"
#include "foundation/ConfigText.h"
#include "foundation/Log.h"
#include "foundation/Util.h"

#include <atomic>
#include <type_traits>
#include <utility>
#include <cstdio>
#include <unistd.h>

namespace {

// The one live Config. The constructor claims it with a compare-exchange, and a registered
// destructor clears it.
std::atomic<Config*> instance{nullptr};

// A node of a kind of its own that holds a mount point: neither element nor text. Its Any holds
// a Config::MountTag, which is what marks it.
class MountNode final : public TiXmlNode {
public:
    // The node type lies outside TinyXML's own kinds, so the element and text casts pass over it.
    // The tag built here is what IsMountNode checks.
    explicit MountNode(const std::string& name) : TiXmlNode(TiXmlNode::TINYXML_TYPECOUNT), tag(Config::MountTag{})
    {
        SetValue(name);
    }

    Any tag;

    // Copies the name and clones each child. The constructor recreates the tag, so a clone is
    // still recognised as a mount.
    TiXmlNode* Clone() const override
    {
        auto* copy = new MountNode(ValueStr());
        for (const TiXmlNode* child = FirstChild(); child; child = child->NextSibling()) {
            copy->LinkEndChild(child->Clone());
        }
        return copy;
    }
    // Prints only its children, at its own depth. A mount inside a printed tree therefore leaves
    // no element of its own, and its children appear in its place.
    void Print(FILE* file, int depth) const override
    {
        for (const TiXmlNode* child = FirstChild(); child; child = child->NextSibling()) {
            child->Print(file, depth);
        }
    }
    // Visits the children until one of them refuses, but the node itself always reports that the
    // walk may go on.
    bool Accept(TiXmlVisitor* visitor) const override
    {
        for (const TiXmlNode* child = FirstChild(); child; child = child->NextSibling()) {
            if (!child->Accept(visitor)) {
                break;
            }
        }
        return true;
    }
    // Never parses text. Mount nodes are made only by FindOrCreateMount and by Clone.
    const char* Parse(const char*, TiXmlParsingData*, TiXmlEncoding) override { return nullptr; }

protected:
    void StreamIn(std::istream*, TIXML_STRING*) override {}
};

// An empty mount point is shown as "root", and "USR" as "branch 'USR'".
std::string MountText(const std::string& mountPoint)
{
    return mountPoint.empty() ? std::string("root") : "branch '" + mountPoint + "'";
}

// For each type GetValue reads, this gives its name for messages, the conversion from the stored
// text and the text of a default.
template <class T>
struct ValueType;

template <>
struct ValueType<int> {
    static constexpr const char* name = "int";
    static bool Convert(const std::string& raw, int& value) { return Util::ParseInt(raw, value); }
    static std::string Text(int value) { return Util::Format("%d", value); }
};

template <>
struct ValueType<bool> {
    static constexpr const char* name = "bool";
    // Accepts exactly these eight spellings. Any other text, such as "yes" or "true " with a
    // trailing space, fails the conversion, and GetValue falls back to the default.
    static bool Convert(const std::string& raw, bool& value)
    {
        if (raw == "1" || raw == "true" || raw == "TRUE" || raw == "True") {
            value = true;
            return true;
        }
        if (raw == "0" || raw == "false" || raw == "FALSE" || raw == "False") {
            value = false;
            return true;
        }
        return false;
    }
    static std::string Text(bool value) { return value ? "true" : "false"; }
};

template <>
struct ValueType<std::string> {
    static constexpr const char* name = "std::string";
    // Conversion of a string never fails; the stored UTF-8 text goes through Util::Utf8ToAnsi.
    static bool Convert(const std::string& raw, std::string& value)
    {
        value = Util::Utf8ToAnsi(raw);
        return true;
    }
    static std::string Text(const std::string& value) { return value; }
};

} // namespace

// A second Config while one lives is refused: it keeps registered false and no root. The root is
// an unnamed mount that every key is resolved from.
Config::Config(const std::string& fileName, const std::string& mountPoint)
{
    Config* expected = nullptr;
    if (!instance.compare_exchange_strong(expected, this)) {
        Report::AssertFailed("!instance");
        return;
    }
    registered = true;
    root = std::make_unique<MountNode>("");
    Log::Write(Log::Info, "Opening config");
    if (!fileName.empty()) {
        MountFile(mountPoint, fileName);
    }
}

// Only the registered Config clears the instance, so destroying a refused second one leaves the
// first in place.
Config::~Config()
{
    if (!registered) {
        return; // the refused second store owns nothing
    }
    Log::Write(Log::Info, "Closing config");
    instance.store(nullptr);
}

// GetInstance asserts that a Config exists, whereas Find returns null quietly.
Config* Config::GetInstance()
{
    Config* config = instance.load();
    REPORT_ASSERT_TEXT(config, "instance");
    return config;
}

Config* Config::Find() { return instance.load(); }

// Both the dynamic type and the tag must match before a node counts as a mount.
bool Config::IsMountNode(const TiXmlNode* node)
{
    const auto* mount = dynamic_cast<const MountNode*>(node);
    return mount && AnyCast<MountTag>(&mount->tag) != nullptr;
}

// Walks the mount point one component at a time. A child with that name is reused whatever its
// kind, and a missing one is created as a mount node.
TiXmlNode* Config::FindOrCreateMount(const std::string& mountPoint)
{
    TiXmlNode* node = root.get();
    for (const std::string& component : Util::SplitString(mountPoint, "/\\", Util::kSkipEmpty)) {
        TiXmlNode* child = node->FirstChild(component.c_str());
        if (!child) {
            child = node->LinkEndChild(new MountNode(component));
        }
        node = child;
    }
    return node;
}

bool Config::MountXml(const std::string& mountPoint, const std::string& xmlText)
{
    Log::Writef(Log::Detail, "Mounting XML-code into %s", MountText(mountPoint).c_str());
    mountProblem.clear();
    // The mount point is found or created before the text is checked. A refused or malformed text
    // therefore still leaves the mount point in the tree, holding whatever it had before.
    TiXmlNode* mount = FindOrCreateMount(mountPoint);
    // The parser is not safe on every text: what it could not take is refused whole, with one
    // line, and the mount point keeps what it had.
    if (const std::string problem = ConfigText::Problem(xmlText); !problem.empty()) {
        return Refuse(mountPoint, problem);
    }
    TiXmlDocument doc;
    const std::string terminated = ConfigText::Terminated(xmlText);
    doc.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // Only text that passed ConfigText::Problem gets here, so a parse error at this point counts
    // as a failed check as well as a mount problem.
    if (!REPORT_ASSERT_TEXT(doc.ErrorId() == TiXmlBase::TIXML_NO_ERROR,
                            "doc.ErrorId() == TiXmlBase::TIXML_NO_ERROR")) {
        mountProblem = Util::Format("not well-formed XML (%s, line %d)", doc.ErrorDesc(), doc.ErrorRow());
        return false;
    }
    // A document without a root element (a declaration or comments only) attaches nothing.
    if (const TiXmlElement* top = doc.RootElement()) {
        for (const TiXmlNode* child = top->FirstChild(); child; child = child->NextSibling()) {
            mount->LinkEndChild(child->Clone());
        }
    }
    return true;
}

bool Config::Refuse(const std::string& mountPoint, const std::string& problem)
{
    Log::Writef(Log::Error, "Settings for %s refused: %s", MountText(mountPoint).c_str(), problem.c_str());
    mountProblem = problem;
    return false;
}

// Returns false both when the file is missing and when it fails. Only the failure sets
// mountProblem; a missing file leaves it empty.
bool Config::MountFile(const std::string& mountPoint, const std::string& fileName)
{
    Log::Writef(Log::Info, "Mounting config file '%s' info %s", fileName.c_str(), MountText(mountPoint).c_str());
    mountProblem.clear();
    platform::File inFile;
    if (!inFile.Open(fileName, platform::File::Mode::Read)) {
        // No file is the usual first start and says so quietly; a file that is there and cannot
        // be read is a failure.
        const uint32_t error = platform::GetLastError();
        if (error == platform::ERROR_FILE_NOT_FOUND_CODE || error == platform::ERROR_PATH_NOT_FOUND_CODE) {
            Log::Writef(Log::Info, "No config file '%s': the built-in settings hold", fileName.c_str());
            return false;
        }
        Report::Failure(Util::Format("Opening file failed '%s'", fileName.c_str()), "inFile");
        mountProblem = "cannot be read (" + platform::LastErrorText(error) + ")";
        return false;
    }
    const int64_t size = inFile.Size();
    // The size is checked before any memory is allocated for the text.
    if (size > static_cast<int64_t>(ConfigText::kMaxBytes)) {
        return Refuse(mountPoint, ConfigText::TooLarge());
    }
    // A negative size gives an empty text, and a short read shrinks the text to the bytes actually
    // read.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const int64_t got = inFile.Read(text.data(), text.size());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    inFile.Close();
    return MountXml(mountPoint, text);
}

// Splits on '.', '/' and '\\'. A dot anywhere in the key makes the last component an attribute
// name. For example, "USR/Encoder/Mpeg.maxFps" walks USR, Encoder and Mpeg, then requires Mpeg to
// be an element that holds maxFps.
TiXmlNode* Config::FindNode(const std::string& key) const
{
    Util::StringList components = Util::SplitString(key, "./\\", 0);
    std::string attribute;
    const bool hasAttribute = key.find('.') != std::string::npos;
    if (hasAttribute && !components.empty()) {
        attribute = components.back();
        components.pop_back();
    }
    TiXmlNode* node = root.get();
    for (const std::string& component : components) {
        // Empty components, as from "a//b" or a leading '/', are skipped, so they neither match
        // nor fail.
        if (component.empty()) {
            continue;
        }
        node = node->FirstChild(component.c_str());
        if (!node) {
            return nullptr;
        }
    }
    if (hasAttribute) {
        const TiXmlElement* element = node->ToElement();
        if (!element || !element->Attribute(attribute.c_str())) {
            return nullptr;
        }
    }
    return node;
}

// With no dot in the key, the value is the first child's text, and an element whose first child is
// not text counts as not found. With a dot, the value is the attribute named after the last dot.
bool Config::RawValue(const std::string& key, std::string& value) const
{
    const TiXmlNode* node = FindNode(key);
    if (!node) {
        return false;
    }
    const size_t dot = key.rfind('.');
    if (dot == std::string::npos) {
        const TiXmlNode* first = node->FirstChild();
        if (!first || !first->ToText()) {
            return false;
        }
        value = first->Value();
        return true;
    }
    // FindNode has already checked that this is an element holding the attribute, so neither the
    // element cast nor the attribute is null here.
    value = node->ToElement()->Attribute(key.substr(dot + 1).c_str());
    return true;
}

// Works in three steps: lookup, conversion and, for int only, a range clamp. Each failure returns
// the default or the clamped value. Warnings go to the log once per distinct text, and keys
// starting with "USR" also queue a message for the user.
template <class T>
T Config::GetValue(const std::string& key, const T& defaultValue) const
{
    using Type = ValueType<T>;
    std::string raw;
    if (!RawValue(key, raw)) {
        WarnOnce(Util::Format("Setting '/%s' of type '%s' not found, default used: '%s'", key.c_str(), Type::name,
                              Type::Text(defaultValue).c_str()));
        return defaultValue;
    }
    T value{};
    const bool user = key.rfind("USR", 0) == 0;
    if (!Type::Convert(raw, value)) {
        WarnOnce(Util::Format("Error casting setting '%s/%s' = '%s' to type '%s', default used: '%s'", "", key.c_str(),
                              raw.c_str(), Type::name, Type::Text(defaultValue).c_str()));
        if (user) {
            const char* wanted = std::is_same_v<T, int> ? "a whole number" : std::is_same_v<T, bool> ? "true or false" : "a text";
            ReportProblem(Util::Format("config.xml: %s=\"%s\" is not %s; using %s", UserKey(key).c_str(), raw.c_str(),
                                       wanted, Type::Text(defaultValue).c_str()));
        }
        return defaultValue;
    }
    if constexpr (std::is_same_v<T, int>) {
        // Values the code multiplies or allocates by are held to what it can take.
        if (const Range* range = RangeOf(key); range && (value < range->low || value > range->high)) {
            const int used = value < range->low ? range->low : range->high;
            WarnOnce(Util::Format("Setting '/%s' = %d is outside %d..%d, %d used", key.c_str(), value, range->low,
                                  range->high, used));
            if (user) {
                ReportProblem(Util::Format("config.xml: %s=\"%s\" is outside %d..%d; using %d", UserKey(key).c_str(),
                                           raw.c_str(), range->low, range->high, used));
            }
            return used;
        }
    }
    return value;
}

namespace {
std::mutex problemsLock;
std::vector<std::string> problems;        // problemsLock; not yet taken
std::unordered_set<std::string> reported; // problemsLock; every text reported so far
} // namespace

// Without any separator, find_first_of gives npos, and npos + 1 wraps to 0, so the whole key is
// kept. Only the last dot becomes a space.
std::string Config::UserKey(const std::string& key)
{
    // "USR/Encoder/Mpeg.maxFps" -> "Encoder/Mpeg maxFps", as the file's elements and attribute.
    std::string path = key.substr(key.find_first_of("/\\") + 1);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        path[dot] = ' ';
    }
    return path;
}

// The reported set is never cleared, so a text is queued at most once even after TakeProblems has
// emptied the queue.
void Config::ReportProblem(const std::string& text)
{
    std::lock_guard guard(problemsLock);
    if (reported.insert(text).second) {
        problems.push_back(text);
    }
}

// Hands over the queued texts and leaves the queue empty in one locked step.
std::vector<std::string> Config::TakeProblems()
{
    std::lock_guard guard(problemsLock);
    return std::exchange(problems, {});
}

void Config::WarnOnce(const std::string& message) const
{
    {
        std::lock_guard<std::mutex> lock(warnedLock);
        if (!warned.insert(message).second) {
            return;
        }
    }
    // The log write runs after the lock is released, so only the set update is serialised.
    Log::Write(Log::Warning, message);
}

// GetValue is defined in this file, so only these three types can be read by other files.
template int Config::GetValue<int>(const std::string&, const int&) const;
template bool Config::GetValue<bool>(const std::string&, const bool&) const;
template std::string Config::GetValue<std::string>(const std::string&, const std::string&) const;

// At least a mount and one element are needed. The first component is found or created as a mount,
// and each later one as an element. A child of that name that is not an element is passed over: a
// new element is appended behind it.
bool Config::SetAttribute(const std::string& elementKey, const std::string& name, const std::string& value)
{
    Util::StringList components = Util::SplitString(elementKey, "/\\", Util::kSkipEmpty);
    if (components.size() < 2) {
        return false;
    }
    TiXmlNode* node = FindOrCreateMount(components.front());
    for (size_t i = 1; i < components.size(); ++i) {
        TiXmlNode* child = node->FirstChild(components[i].c_str());
        if (!child || !child->ToElement()) {
            child = node->LinkEndChild(new TiXmlElement(components[i]));
        }
        node = child;
    }
    // TinyXML keeps an existing attribute in its place and appends a new one at the end.
    node->ToElement()->SetAttribute(name, value);
    return true;
}

bool Config::SetAttribute(const std::string& elementKey, const std::string& name, int value)
{
    return SetAttribute(elementKey, name, Util::Format("%d", value));
}

// The branch's children are cloned under a fresh <root/>, so the file's top element is always
// named root, whatever the mounted file called its own.
bool Config::SaveFile(const std::string& fileName, const std::string& branch)
{
    Log::Writef(Log::Info, "Saving config file from %s into '%s'%s", MountText(branch).c_str(), fileName.c_str(), "");
    const TiXmlNode* node = FindNode(branch);
    if (!REPORT_ASSERT_TEXT(node, "node.get()")) {
        Report::AssertFailed("doc.get()");
        return false;
    }
    auto doc = std::make_unique<TiXmlDocument>();
    doc->Parse("<?xml version=\"1.0\" encoding=\"utf-8\" ?><root/>", nullptr, TIXML_ENCODING_UTF8);
    if (!REPORT_ASSERT_TEXT(doc->ErrorId() == TiXmlBase::TIXML_NO_ERROR,
                            "doc->ErrorId() == TiXmlBase::TIXML_NO_ERROR")) {
        Report::AssertFailed("doc.get()");
        return false;
    }
    TiXmlElement* top = doc->RootElement();
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        top->LinkEndChild(child->Clone());
    }
    // Written beside the old file, read back and compared, and only then renamed over it: a
    // power loss leaves one or the other whole, and a text the parser would read otherwise
    // (every user setting would fall back to its default) never replaces a good file.
    const std::string target = platform::NativePath(fileName);
    const std::string temporary = target + ".new";
    bool saved = doc->SaveFile(temporary.c_str());
    if (saved) {
        const std::string problem = ReadBackProblem(temporary, *top);
        if (!problem.empty()) {
            Log::Writef(Log::Error, "Settings not saved into '%s': the written file %s", fileName.c_str(),
                        problem.c_str());
            saved = false;
        }
    }
    // The rename runs only after a successful write and a matching read-back. On any failure the
    // temporary file is removed, and the old file stays untouched.
    saved = saved && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!REPORT_ASSERT_TEXT(saved, "doc->SaveFile( fileName.c_str() )")) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Returns an empty text when the written file reads back the same. It applies the same size and
// text checks as mounting, then compares the parsed children with the saved tree.
std::string Config::ReadBackProblem(const std::string& path, const TiXmlNode& saved)
{
    std::string text;
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        return "cannot be read back";
    }
    const int64_t size = file.Size();
    if (size > static_cast<int64_t>(ConfigText::kMaxBytes)) {
        return "is " + ConfigText::TooLarge();
    }
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    const int64_t got = file.Read(text.data(), text.size());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    file.Close();
    if (const std::string problem = ConfigText::Problem(text); !problem.empty()) {
        return "is " + problem;
    }
    TiXmlDocument doc;
    const std::string terminated = ConfigText::Terminated(text);
    doc.Parse(terminated.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement()) {
        return "does not parse";
    }
    if (!ConfigText::SameChildren(&saved, doc.RootElement())) {
        return "reads back different values";
    }
    return std::string();
}

// The one way failures are reported: a level-4 log line in one of the report forms, after which
// the caller goes on along its own failure path. Reports never throw.
//
//   REPORT_ASSERT(cond)                 "Assert failed.\nCondition: cond"
//   REPORT_CHECK(cond, format, ...)     "<message>.\nCondition: cond"
//   REPORT_HR(call)                     "call failed: 0x80004005 Unspecified error.\nCondition: SUCCEEDED( __hares = ( call ) )"
//   REPORT_API(call)                    "call failed: <last error text>.\nCondition: call"  (zero or null means failure)
//
// Each evaluates to true when the check passed, so callers write
//   if (!REPORT_HR( graph->Run() )) return __hares;
// The condition text is the source text of the argument. Where the text a log reader expects
// differs from our source, the *_TEXT forms take the texts explicitly.
#pragma once

#include "platform/LastError.h"
#include "platform/Result.h"
#include "foundation/Util.h"

#include <atomic>
#include <string>

namespace Report {

// The most recently tested result code, "__hares" in the condition texts.
inline std::atomic<HRESULT> lastResult{S_OK};

inline HRESULT LastResult() { return lastResult.load(std::memory_order_relaxed); }

// Writes "<head>.\nCondition: <condition>" at level 4.
void Failure(const std::string& head, const std::string& condition);
// "Assert failed.\nCondition: <condition>"
void AssertFailed(const std::string& condition);
// Stores hr as the last result; on failure writes the result-code form. True when hr succeeded.
bool Result(HRESULT hr, const std::string& callText);
// The same, for calls whose condition line shows the compiled form of the call (a TEXT( "x" )
// macro as L"x", NULL as 0) while the head shows the call as written.
bool Result(HRESULT hr, const std::string& callText, const std::string& compiledText);
// The platform-call form with the current last error. Always returns false.
bool ApiFailed(const std::string& headText, const std::string& conditionText);

} // namespace Report

#define REPORT_ASSERT(cond) ((cond) ? true : (::Report::AssertFailed(#cond), false))
#define REPORT_ASSERT_TEXT(cond, text) ((cond) ? true : (::Report::AssertFailed(text), false))
#define REPORT_CHECK(cond, ...) ((cond) ? true : (::Report::Failure(::Util::Format(__VA_ARGS__), #cond), false))
#define REPORT_CHECK_TEXT(cond, text, ...) \
    ((cond) ? true : (::Report::Failure(::Util::Format(__VA_ARGS__), text), false))
#define REPORT_HR(call) ::Report::Result((call), #call)
#define REPORT_HR_TEXT(call, text) ::Report::Result((call), text)
#define REPORT_HR_COMPILED(call, text, compiled) ::Report::Result((call), text, compiled)
#define REPORT_API(call) ((call) ? true : ::Report::ApiFailed(#call, #call))
#define REPORT_API_TEXT(call, head, cond) ((call) ? true : ::Report::ApiFailed(head, cond))

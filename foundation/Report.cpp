// Texts of the report forms.
#include "foundation/Report.h"

#include "foundation/Log.h"


namespace Report {

void Failure(const std::string& head, const std::string& condition)
{
    Log::Write(Log::Failure, head + ".\nCondition: " + condition);
}

void AssertFailed(const std::string& condition) { Failure("Assert failed", condition); }

bool Result(HRESULT hr, const std::string& callText) { return Result(hr, callText, callText); }

bool Result(HRESULT hr, const std::string& callText, const std::string& compiledText)
{
    // Stored on success too, so LastResult always gives the code of the latest checked call.
    lastResult.store(hr, std::memory_order_relaxed);
    if (SUCCEEDED(hr)) {
        return true;
    }
    // The condition line is built around compiledText, while the head shows callText as written.
    Failure(callText + " failed: " + platform::ResultText(hr), "SUCCEEDED( __hares = ( " + compiledText + " ) )");
    return false;
}

bool ApiFailed(const std::string& headText, const std::string& conditionText)
{
    // The error code is read before the message is built and logged.
    const uint32_t error = platform::GetLastError();
    Failure(headText + " failed: " + platform::LastErrorText(error), conditionText);
    return false;
}

} // namespace Report

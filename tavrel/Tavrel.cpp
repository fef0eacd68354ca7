// Start-up and shutdown order.
#include "tavrel/Tavrel.h"

#include "platform/Files.h"
#include "recording/AutoRotator.h"
#include "foundation/Config.h"
#include "foundation/Core.h"
#include "foundation/Log.h"
#include "graph/Filters.h"
#include "recording/CaptureRecovery.h"
#include "recording/ClipProtection.h"
#include "tavrel/RecorderHeartbeat.h"
#include "tavrel/RecorderLock.h"
#include "tavrel/RecorderSocket.h"
#include "web/Server.h"

#include <cstdio>

StartupScope::StartupScope(const std::string& folder, Role role) : programFolder(folder)
{
    log = std::make_unique<Log>(programFolder + "log.txt", true, role == Role::Command);
    config = std::make_unique<Config>(programFolder + "config.xml", "USR");
    if (!config->MountProblem().empty()) {
        settingsProblem = "config.xml is not usable: " + config->MountProblem() + "; recording with built-in settings";
        Log::Write(Log::Error, settingsProblem);
    }
    core = std::make_unique<Core>(Core::kInitCom);
    RegisterFilters();
    // The orientation the user had before we started, put back at the end if settings turned it.
    SaveInitialOrientation();
    // An existing folder is the normal case; a folder that cannot be made shows up when the
    // recorder opens its first file.
    platform::CreateDirectory(VideoFolder());
    config->MountXml("SYS", Config::BuiltInDocument());
    if (role == Role::Recorder) {
        CaptureRecovery::RecoverCaptureFiles(CapturePattern());
        ClipProtection::ResumePending(CapturePattern());
    }
}

std::string StartupScope::CapturePattern() const
{
    return Config::CapturePattern(programFolder);
}

StartupScope::~StartupScope()
{
    RestoreInitialOrientation();
    core.reset();
    config.reset();
    log.reset();
}

CTavrelApp::CTavrelApp(DialogStep dialog_, std::string folder)
    : dialog(std::move(dialog_)), programFolder(folder.empty() ? platform::ProgramFolder() : std::move(folder))
{
}

bool CTavrelApp::InitInstance()
{
    RecorderLock lock(programFolder, "application");
    refused = lock.Refused();
    if (refused) {
        if (refusalStep) {
            refusalStep(lock.Refusal());
        } else {
            std::fprintf(stderr, "tavrel: %s\n", lock.Refusal().c_str());
        }
        return false;
    }
    StartupScope services(programFolder);
    if (!services.SettingsProblem().empty()) {
        // On standard error as well as in the application's message box (main.cpp).
        std::fprintf(stderr, "tavrel: %s\n", services.SettingsProblem().c_str());
    }
    // A camera movie records like `tavrel record`: status and protection reach it the same way.
    RecorderHeartbeat heartbeat(programFolder, "application");
    RecorderSocket requests(programFolder);
    web::Server webPage(programFolder, services.CapturePattern()); // off unless config.xml turns it on
    if (dialog) {
        dialog(services);
    }
    return false;
}

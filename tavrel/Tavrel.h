// The application object: start-up and shutdown around the main dialog, and the same start-up
// for the subcommands that run without a screen.
//
// Threads: everything here runs on the UI (main) thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

class Log;
class Config;
class Core;

// The process-wide services in start-up order: log, settings (user file as "USR"), Core, the
// Video folder, the built-in settings as "SYS". Taken down in reverse order on destruction.
class StartupScope {
public:
    explicit StartupScope(const std::string& programFolder);
    ~StartupScope();
    StartupScope(const StartupScope&) = delete;
    StartupScope& operator=(const StartupScope&) = delete;

    const std::string& ProgramFolder() const { return programFolder; }
    // "config.xml is not usable: <why>; recording with built-in settings" when the user's file is
    // there but could not be mounted, else empty. Shown to the user by the command or window.
    const std::string& SettingsProblem() const { return settingsProblem; }
    std::string VideoFolder() const { return programFolder + "Video"; }

private:
    std::string programFolder; // with its trailing separator
    std::string settingsProblem;
    std::unique_ptr<Log> log;
    std::unique_ptr<Config> config;
    std::unique_ptr<Core> core;
};

class CTavrelApp {
public:
    // What runs between start-up and shutdown: the main dialog. Replaceable for tests and for
    // builds without a user interface.
    using DialogStep = std::function<void(StartupScope&)>;

    explicit CTavrelApp(DialogStep dialog, std::string programFolder = {});

    // Start-up, the dialog, shutdown. Always false: the process ends when the dialog closes.
    bool InitInstance();

private:
    DialogStep dialog;
    std::string programFolder;
};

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
    enum class Role {
        // The application and `record`, holding the recorder lock: the log starts anew, and
        // capture files left open by a crash or a power cut are repaired last.
        Recorder,
        // Commands that may run beside a recorder (list, export, delete): the log is continued
        // and the capture files are left as they are.
        Command,
    };

    explicit StartupScope(const std::string& programFolder, Role role = Role::Recorder);
    ~StartupScope();
    StartupScope(const StartupScope&) = delete;
    StartupScope& operator=(const StartupScope&) = delete;

    const std::string& ProgramFolder() const { return programFolder; }
    // "config.xml is not usable: <why>; recording with built-in settings" when the user's file is
    // there but could not be mounted, else empty. Shown to the user by the command or window.
    const std::string& SettingsProblem() const { return settingsProblem; }
    std::string VideoFolder() const { return programFolder + "Video"; }
    // The capture file name pattern: the program folder and "SYS/Application/Output".
    std::string CapturePattern() const;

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

    // Told why the application may not start (a recorder runs in the program folder already).
    using RefusalStep = std::function<void(const std::string& reason)>;

    explicit CTavrelApp(DialogStep dialog, std::string programFolder = {});

    // Replaces the refusal report (by default one line on standard error).
    void SetRefusalStep(RefusalStep step) { refusalStep = std::move(step); }

    // Takes the recorder lock, then start-up, the dialog, shutdown. Always false: the process
    // ends when the dialog closes. Without the lock nothing is started and no file is touched.
    bool InitInstance();
    // The last InitInstance was refused for the recorder lock.
    bool Refused() const { return refused; }

private:
    DialogStep dialog;
    RefusalStep refusalStep;
    std::string programFolder;
    bool refused = false;
};

// The log: one line per event in "log.txt", written whole and flushed at once, and the
// process-wide instance every part of the system reports through.
//
// Threads: Write is called from every thread (UI, streaming, writer and flush threads). It takes
// no lock: each line is formatted in a buffer of its own and handed to the kernel with a single
// append-mode write(), so lines from different threads never mix. The instance pointer is set
// and cleared by the UI thread at start-up and shutdown only.
#pragma once

#include <atomic>
#include <string>

class Log {
public:
    enum Level { Detail = 0, Info = 1, Warning = 2, Error = 3, Failure = 4 };

    // The file is replaced, or with append kept and continued (a command that runs beside the
    // recorder must not erase what the recorder logged).
    Log(const std::string& fileName, bool verbose, bool append = false);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    static Log* GetInstance() { return instance.load(std::memory_order_acquire); }

    // Formats and writes one line through the instance; nothing when there is none.
    static void Write(int level, const std::string& message);
    static void Writef(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsVerbose() const { return verbose; }
    const std::string& FileName() const { return fileName; }

private:
    void WriteLine(int level, const std::string& message);

    static std::atomic<Log*> instance;

    std::string fileName;
    int fd = -1;          // the open log file, -1 when it could not be created
    bool verbose = false; // level 0 lines are dropped when false
    bool registered = false;
    bool debugger = false; // a debugger was attached when the log opened: lines go to it too
};

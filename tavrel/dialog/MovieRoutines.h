// The application's link to movie control.
//
// Threads: UI thread only.
#pragma once

#include "tavrel/dialog/MovieLink.h"

class MovieRoutines : public MovieLink {
public:
    void Prepare(QWidget* dialog) override;
    bool Run(const std::string& source, double& selectionStart, double& selectionEnd, std::string& message) override;
    void Restore() override;
};

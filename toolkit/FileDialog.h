#pragma once
// Choosing a file to write, with one seam: tests answer the question instead of a user.

#include <QString>
#include <functional>

class QWidget;

namespace toolkit {

// The path the user chose to save to, or empty when they cancelled. filter as QFileDialog takes
// it ("CSV (*.csv)"). confirmOverwrite false for a file that is appended to, not replaced.
// The dialog starts in SaveFileFolder().
QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                     bool confirmOverwrite = true);
// The folder the next dialog starts in: the one of the last file chosen in this run, else the
// user's Documents; never the working folder, which the Start-menu entry makes the program's
// own (a folder a normal user cannot write to).
QString SaveFileFolder();

// Tests: a function that answers every SaveFileName; empty restores the dialog.
using SaveFileHook = std::function<QString(const QString& caption, const QString& filter)>;
void SetSaveFileHook(SaveFileHook hook);

}  // namespace toolkit

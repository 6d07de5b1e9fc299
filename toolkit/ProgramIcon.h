#pragma once
// The program's icon, drawn from its one drawing (packaging/velta-console.svg) by a reader of
// the few SVG shapes it uses: the window's icon, the Windows icon file and the desktop's PNGs
// all come from it. The reader refuses anything else, so a new shape cannot go missing.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

namespace toolkit {

// The SVG text drawn into a size x size image; a null image and *error for what it cannot
// draw.
QImage RenderIcon(const QByteArray& svg, int size, QString* error);

// The program's icon at the sizes a window shows, from the drawing built into the program.
QIcon ProgramIcon();

}  // namespace toolkit

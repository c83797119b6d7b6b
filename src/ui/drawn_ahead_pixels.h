// The pixels of the drawings that the build draws ahead (drawingsDrawnAhead() in pictures.h).
//
// The program carries them in its read-only data; the build tool that draws them links a
// version that has none.
#pragma once

#include <QByteArrayView>

// The drawings one after another, in the order of drawingsDrawnAhead(), each at device pixel
// ratio 1 in QImage::Format_ARGB32_Premultiplied, rows without padding. Empty when the program
// carries none.
QByteArrayView drawnAheadPixels();

// Coded pixel data written straight into the BMP rows, for the codings whose
// unit is one pixel of the bitmap's depth: coding 2 on 12 bits, 3 on 16, 4 on
// 24, 5 and 6 on 32. A run becomes one converted pixel stored again and
// again, a literal is converted where it lies in the read buffer; no decoded
// scanline is ever held. Other pairings go through the decoding window and
// writeScanlineBytes; so does coding 1 on 8 bits, whose short units (a few
// bytes each in real pictures) decode into the window and convert as long
// rows faster than they convert one by one.
#pragma once

#include <cstdint>

#include "image/bmp_writer.h"
#include "mbm/run_length.h"

namespace plakt {

// True when the units of `coding` are the pixels of the shape's depth, so
// that writeCodedUnits can take its data. Every such depth pads its rows by
// whole units: a unit never holds part of a pixel.
bool unitsArePixels(const ImageShape& shape, int32_t coding);

// Takes the whole units buffered in `units` into the writer's image (started
// with startBmpImage, fed by nothing else), with the same stops and the same
// strictness as decodeUnits: a unit is taken only when it lies wholly in the
// buffer, and never past the output owed. The writer's row and offset follow
// the units, so finishBmpImage completes the image after any stop.
UnitsStop writeCodedUnits(BmpRowWriter& writer, int32_t coding, CodedTally& units);

// What is left of a unit when the writer's rows (a band of the image) end
// inside it: a run's pixel and count, or a literal's stored units.
struct UnitCarry {
    size_t count = 0;  // units still to place; 0 when nothing is carried
    bool isRun = false;
    uint32_t slot = 0;
    size_t literalBytes = 0;  // the literal's stored bytes from its first unit left
    uint8_t literal[kLongestUnitInput] = {};
};

// Takes the next unit of `units` (whose outputLeft is the output owed in
// all) into the writer's rows as far as they go, the rest into `carry`, when
// it lies wholly in the buffer and within the output owed: NeedRoom. Else
// the stop writeCodedUnits would give for it (NeedInput or Crossed), taking
// nothing.
UnitsStop writeUnitAcrossRows(BmpRowWriter& writer, int32_t coding, CodedTally& units, UnitCarry& carry);

// Places what `carry` holds into the writer's rows, as far as they go.
void writeCarriedUnits(BmpRowWriter& writer, int32_t coding, UnitCarry& carry);

}  // namespace plakt

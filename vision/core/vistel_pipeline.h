// Pixel loops of the engine's per-frame pipeline, apart from the Vistel class so that
// tests reach every variant directly.
//
// One call of runFrame() does what update() describes step by step: fill the camera image
// (from the ARGB surface or from the injected RGB image), move the retina, form the
// difference and write the mask. The reference does the steps one after the other, a whole
// row each; every other variant does them in one pass per row, so that each byte is read
// and written once: the scalar one pixel by pixel, the SSE2 and SSSE3 ones 16 pixels at a
// time in registers, the AVX2 one 32. Every variant gives the reference's bytes.
// Sizes are size_t, so no offset overflows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vistel_pipeline {

//------------------------------------------------------------------------------------------
// Retina step: the per-byte rule and its table for one rate
//------------------------------------------------------------------------------------------
// The step for d = camera - retina (-255..255) at this rate, modulo 256 (0..255):
// trunc(float(d) / rate) in single precision. A NaN or infinite quotient gives 0; a finite
// quotient beyond int range gives its truncated value modulo 256 (the low 8 bits of the
// true sum; every such single-precision value is a multiple of 256, so the step is 0).
// Callers skip the step when rate == 0.0 (also -0.0).
int retinaStep(int d, float rate);

// vector forms of a step table (checked against every entry when the table is built)
constexpr int kStepMulNone = 0;  // no exact multiply form: vector variants look up the table
constexpr int kStepMulHigh = 1;  // |step| = (|d| * factor) >> 16, modulo 256
constexpr int kStepMulHigh8 = 2; // |step| = (|d| * factor) >> 8, modulo 256

struct StepTable {
    unsigned char step[511]; // retinaStep(d, rate) at index d + 255
    int mulForm;             // kStepMul*
    int mulFactor;           // factor of the multiply form, 0..65535
    int negative;            // 1: the step's sign is the opposite of d's
    int toward;              // 1: kStepMulHigh, and every step moves the retina toward
                             // the camera by at most |d| (no wrap): rates >= 1
};
void buildStepTable(StepTable& table, float rate);

//------------------------------------------------------------------------------------------
// Colour test
//------------------------------------------------------------------------------------------
// A pixel hits when its colour distance sum (an integer 0..765) is below the threshold;
// that is, when sum < the limit returned here (0..766; 0 for a NaN threshold).
int hitLimit(float threshold);

//------------------------------------------------------------------------------------------
// One frame
//------------------------------------------------------------------------------------------
struct Frame {
    std::size_t width, height;     // pixels
    const unsigned char* surface;  // ARGB rows, or null to take `injected`
    std::size_t surfaceStride;     // bytes from one surface row to the next
    const unsigned char* injected; // RGB image copied into the camera image
    unsigned char* camera;         // RGB, written
    unsigned char* retina;         // RGB, moved when `steps` is not null
    unsigned char* difference;     // RGB, written
    unsigned char* mask;           // 1 byte per pixel, written
    const StepTable* steps;        // null: the retina stays as it is
    unsigned char trackRed, trackGreen, trackBlue;
    int limit;    // from hitLimit()
    int inverted; // 1: hit is negated
};

void runFrame(const Frame& frame);          // the chosen variant (below)
void runFrameReference(const Frame& frame); // the steps one after the other: plain loops,
                                            // table lookups
void runFrameScalar(const Frame& frame);    // one pass per row, pixel by pixel
bool sse2Available();                       // this processor runs runFrameSse2: every x86-64
void runFrameSse2(const Frame& frame);      // only where sse2Available()
bool ssse3Available();                      // this processor runs runFrameSsse3
void runFrameSsse3(const Frame& frame);     // only where ssse3Available()
bool avx2Available();                       // this processor runs runFrameAvx2
void runFrameAvx2(const Frame& frame);      // only where avx2Available()

// The pixels from..width-1 of row y, in one pass: what the vector variants leave over at
// the end of a row.
void runRowScalar(const Frame& frame, std::size_t y, std::size_t from);

//------------------------------------------------------------------------------------------
// The variant runFrame runs, for every engine of the process: the fastest this processor
// runs until one is chosen (tests and fuzz targets run each in turn; Reference is never
// the fastest)
//------------------------------------------------------------------------------------------
enum class Variant { Reference, Scalar, Sse2, Ssse3, Avx2 };
bool variantAvailable(Variant variant); // this processor runs it
bool chooseVariant(Variant variant);    // false, and nothing changes, where not available
Variant chosenVariant();
void chooseFastestVariant();

} // namespace vistel_pipeline

// Pictures on the screen: an engine image (the camera picture, the retina, the difference
// image or the glob mask) drawn as a streaming texture at a place and scale, and an overlay
// state for drawing 2D shapes over it.
//
// A picture is width x height pixels, rows packed, top row first: 3 bytes per pixel (red,
// green, blue) in PictureLayout::rgb, 1 byte (grey) in PictureLayout::grey. These are the
// layouts of Vistel's image(), retinaImage() and differenceImage() (rgb) and globsImage()
// (grey, 255 selected).
//
// Coordinates: a picture is drawn in the current coordinates at z = 0, its top row at y and
// growing with y, which in the host's loop() (and inside the overlay) are window pixels from
// the top-left corner, y downward.
//
// GL state: each call needs a current GL context and leaves every state it touches as it
// found it (enables, blending, colour, texture binding, pixel unpacking, matrices).
//
// Typical loop():
//     picture.draw(engine->image(), w, h, PictureLayout::rgb, at.x, at.y, at.scale);
//     beginOverlay();
//     ... boxes and centres, in window pixels ...
//     endOverlay();
#pragma once

#include <cstddef>
#include <memory>

enum class PictureLayout {
    rgb, // 3 bytes per pixel: red, green, blue
    grey // 1 byte per pixel
};

//------------------------------------------------------------------------------------------
// Placement (pure)
//------------------------------------------------------------------------------------------
struct PicturePlace {
    float x, y;  // top-left corner
    float scale; // units per picture pixel; 0 when there is no place
};
// The largest place for a width x height picture inside an area of areaWidth x areaHeight,
// keeping the picture's shape and centring it (bars beside or above it). Scale 0 for a side
// below 1 or an area that is not finite and positive.
PicturePlace fitPicture(int width, int height, float areaWidth, float areaHeight);

//------------------------------------------------------------------------------------------
// Pixels (pure)
//------------------------------------------------------------------------------------------
// RGB pixels as RGBA with alpha 255, the layout most GL drivers keep RGB textures in, so
// that the upload is a plain copy; rgba holds 4 * pixels bytes.
void expandRgbToRgba(const unsigned char* rgb, unsigned char* rgba, size_t pixels);

//------------------------------------------------------------------------------------------
// Streaming pictures (need a current GL context)
//------------------------------------------------------------------------------------------
// One texture that shows a changing picture. It is made on the first draw and made again
// only when the size or the layout changes; every other draw replaces its pixels in place
// (glTexSubImage2D), so drawing a new camera frame allocates nothing. An RGB picture goes
// through a buffer of RGBA (4 bytes a pixel) made with the texture (expandRgbToRgba).
class StreamingPicture {
public:
    StreamingPicture() = default;
    StreamingPicture(const StreamingPicture&) = delete;
    StreamingPicture& operator=(const StreamingPicture&) = delete;

    // Uploads the pixels and draws them covering (x, y)-(x + width * scale,
    // y + height * scale), opaque, with linear filtering (at scale 1 each pixel its own);
    // depth test, blending and lighting are off while it draws. False, with nothing drawn,
    // for null pixels, a side below 1 or above GL_MAX_TEXTURE_SIZE, a scale or place that
    // is not finite (scale above 0), or memory refused for the buffer.
    bool draw(const unsigned char* pixels, int width, int height, PictureLayout layout, float x,
        float y, float scale);
    // Deletes the texture and its buffer; the next draw makes new ones. The destructor
    // frees the buffer and makes no GL call.
    void release();
    unsigned texture() const; // the GL texture name; 0 before the first draw

private:
    unsigned name = 0;
    int width = 0, height = 0;               // of the picture shown
    int textureWidth = 0, textureHeight = 0; // larger on a GL that needs powers of two
    PictureLayout layout = PictureLayout::rgb;
    int filter = 0;                           // the texture's GL filter now
    std::unique_ptr<unsigned char[]> staging; // an RGB picture as RGBA, made with the texture
    size_t stagingBytes = 0;
};

//------------------------------------------------------------------------------------------
// Overlay (needs a current GL context)
//------------------------------------------------------------------------------------------
// Sets the state for 2D drawing over what is drawn already: an orthographic projection in
// window pixels of the viewport ((0, 0) its top-left corner, y downward, z from -1 to 1),
// identity model-view, depth test, lighting, texturing, face culling and fog off, blending
// on with (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), so that colours draw as given and alpha
// below 1 is see-through. Line and point sizes and the colour stay the caller's to set.
void beginOverlay();
// Puts back everything beginOverlay changed, whatever was drawn or set in between (the
// projection and model-view matrices, the matrix mode, enables, blending, colour, line and
// point state). Pairs nest: only the outermost pair sets and restores; an endOverlay
// without a beginOverlay does nothing.
void endOverlay();

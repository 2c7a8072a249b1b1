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
// found it (enables, blending, colour, texture binding, pixel unpacking, matrices, the read
// framebuffer).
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

// The part of a picture that lands in the viewport, one window pixel per picture pixel.
struct PixelCopy {
    int pictureX, pictureY; // its top-left pixel in the picture
    int windowX, windowY;   // where that pixel lands, in GL window coordinates (from the
                            // bottom-left corner, y upward); the next rows go below it
    int width, height;      // 0 when no pixel of the picture is in the viewport
};
// Where a width x height picture drawn at (x, y) with this scale, under these matrices
// (column-major, as glGetDoublev gives them) and viewport (x, y, width, height), lands when
// each of its pixels covers exactly one window pixel: upright, its corners on whole window
// pixels (within 1/256) and between the near and far planes, as at scale 1 in the host's
// pixel view. False for any other landing (scaled, turned, mirrored, between pixels, cut by
// the near or far plane, too far out), a side below 1 or a place or scale that is not finite.
bool pixelCopyOf(const double modelView[16], const double projection[16], const int viewport[4],
    int width, int height, float x, float y, float scale, PixelCopy* copy);

//------------------------------------------------------------------------------------------
// Pixels (pure)
//------------------------------------------------------------------------------------------
// Pictures as 4 bytes a pixel: blue, green, red, alpha 255 (GL_BGRA with GL_UNSIGNED_BYTE),
// the layout most GL drivers keep colour textures and windows in, so that the upload and a
// copy to the window move the bytes as they are; bgra holds 4 * pixels bytes.
void expandRgbToBgra(const unsigned char* rgb, unsigned char* bgra, size_t pixels);
void expandGreyToBgra(const unsigned char* grey, unsigned char* bgra, size_t pixels);

//------------------------------------------------------------------------------------------
// Streaming pictures (need a current GL context)
//------------------------------------------------------------------------------------------
// One texture that shows a changing picture. It is made on the first draw and made again
// only when the size or the layout changes; every other draw replaces its pixels in place
// (glTexSubImage2D), so drawing a new camera frame allocates nothing. Pictures go through a
// buffer of BGRA (expandRgbToBgra, expandGreyToBgra) made with the texture.
//
// Where the picture lands one window pixel per picture pixel (pixelCopyOf) on OpenGL 3.0 or
// later, the texture is copied to the window (glBlitFramebuffer) instead of drawn: the same
// pixels, which a renderer without a GPU moves as a plain copy instead of shading each one.
// It is drawn as a quad whenever a state would make a quad's pixels differ from a copy's
// (stencil test, colour mask, logic op, clip planes, polygon stipple, a shader program,
// selection or feedback, rasteriser discard, multisampling).
class StreamingPicture {
public:
    StreamingPicture() = default;
    StreamingPicture(const StreamingPicture&) = delete;
    StreamingPicture& operator=(const StreamingPicture&) = delete;

    // Uploads the pixels and draws them covering (x, y)-(x + width * scale,
    // y + height * scale), opaque; depth test, blending and lighting are off while it draws.
    // At a whole-number scale each picture pixel is a square of scale x scale (nearest
    // filtering, as glDrawPixels repeats pixels), at any other scale the picture is filtered
    // (linear). False, with nothing drawn, for null pixels, a side below 1 or above
    // GL_MAX_TEXTURE_SIZE, a scale or place that is not finite (scale above 0), or memory
    // refused for the buffer.
    bool draw(const unsigned char* pixels, int width, int height, PictureLayout layout, float x,
        float y, float scale);
    // Deletes the texture, its framebuffer and its buffer; the next draw makes new ones. The
    // destructor frees the buffer and makes no GL call.
    void release();
    unsigned texture() const; // the GL texture name; 0 before the first draw

private:
    unsigned name = 0;
    int width = 0, height = 0;               // of the picture shown
    int textureWidth = 0, textureHeight = 0; // larger on a GL that needs powers of two
    PictureLayout layout = PictureLayout::rgb;
    int filter = 0;                           // the texture's GL filter now
    unsigned framebuffer = 0;                 // the texture as a framebuffer to copy from
    bool copies = false;                      // that framebuffer is complete
    std::unique_ptr<unsigned char[]> staging; // the picture as BGRA, made with the texture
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

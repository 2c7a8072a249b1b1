// The host's GL settings as plain calls into the current context: the fixed state set
// once at start, the projection of every reshape and the pixel-aligned view of every
// frame. Tests and benchmarks draw under exactly the host's conditions with them.
#pragma once

//------------------------------------------------------------------------------------------
// GL state of the host
//------------------------------------------------------------------------------------------
// Blending (source alpha, one minus source colour), depth test (less, clear depth 1),
// smooth lines of width 1, no dither, identity matrices, black clear colour.
void setFixedGlState();
// Viewport (0, 0, w, h); 90 degree perspective at aspect projectionAspect(w, h), near
// 0.0001, far 10000; model-view identity and current.
void setProjection(int width, int height);
// On the model-view matrix: translate by pixelViewTranslation(w, h), scale (1, -1, 1).
void applyPixelView(int width, int height);

// Pixel loops of the per-frame pipeline. (being written)

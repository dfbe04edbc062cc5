// Quad shaders: placeholder.

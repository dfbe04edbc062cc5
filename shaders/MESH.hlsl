// Mesh shaders: placeholder.

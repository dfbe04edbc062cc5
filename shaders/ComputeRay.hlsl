// Ray kernel: placeholder.

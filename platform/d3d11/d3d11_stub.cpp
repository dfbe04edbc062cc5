// Placeholder until the Direct3D 11 front end lands.

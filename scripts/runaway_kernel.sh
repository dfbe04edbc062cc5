# Sourced helper: make_runaway_run_folder SRC DST copies the run folder SRC to DST with a
# ComputeRay.hlsl whose kernel never ends (each thread spins on a value that never becomes 0,
# adding it to its output word atomically, which no compiler may take out of the loop, before
# it draws anything): a user's kernel gone wrong, for the tests and the
# measurement of what the program does then.
make_runaway_run_folder() {
    mkdir -p "$2"
    cp "$1"/* "$2"/
    sed -i '/^void CS(uint3 group : SV_GroupID/a\
    uint spin = 1;\
    [loop] while (spin != 0) { spin = (spin * 1664525u + 1013904223u) | 1u; InterlockedAdd(outputWords[group.x], spin); }' \
        "$2/ComputeRay.hlsl"
    grep -q 'uint spin = 1;' "$2/ComputeRay.hlsl"
}

// D3DX 10: the math part is what the program uses.
#pragma once

#include <d3dx10math.h>

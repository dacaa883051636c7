#!/usr/bin/env python3
"""Prints the reference of the first pink-noise block of a fresh noise module,
for tests/unit/sources_noise_test.cpp: the output samples of one 256-frame
block (level 1, centre pan, linear law, gains already at 0.5, so no ramp).

Computed here, outside the C++ compiler, so that an optimiser that drops a
rounding cannot change the expected values with the code under test. Python
floats are IEEE doubles with one rounding per operation (no fused
multiply-add); every value kept in single precision goes through f32(), an
explicit round to a 32-bit float.

Output: the first FRAMES_SHOWN frames as float bit patterns (left, right),
and the FNV-1a 64 digest of all 512 samples' bit patterns (left then right
per frame, little-endian)."""
import struct

BLOCK_SIZE = 256
TABLE_SIZE = 65536
FRAMES_SHOWN = 8
GAIN = 0.5        # side 0.5 x level 1 x velocity 1
PINK_LEVEL = 0.3


def f32(x):
    """x rounded to the nearest 32-bit float (ties to even), as a double."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def flush_denormal(x):
    return 0.0 if bits(x) & 0x7F800000 == 0 else x


def random_numbers(count, seed=1):
    for _ in range(count):
        seed = (seed * 214013 + 2531011) & 0xFFFFFFFF
        yield (seed >> 16) & 0x7FFF


def noise_table():
    """The process's table: the phase table takes the first 65536 numbers."""
    scale = f32(1.0 / 32767.0)
    numbers = list(random_numbers(2 * TABLE_SIZE))[TABLE_SIZE:]
    return [flush_denormal(f32((6.0 * 10923.0 * (r / 32768.0) - 3.0 * (10923.0 - 1.0)) * scale))
            for r in numbers]


def pink_block(table):
    b = [0.0] * 7
    out = []
    for w in table[:2 * BLOCK_SIZE]:
        b[0] = f32(0.99886 * b[0] + 0.0555179 * w)
        b[1] = f32(0.99332 * b[1] + 0.0750759 * w)
        b[2] = f32(0.969 * b[2] + 0.153852 * w)
        b[3] = f32(0.8665 * b[3] + 0.3104856 * w)
        b[4] = f32(0.55 * b[4] + 0.5329522 * w)
        b[5] = f32(-0.7616 * b[5] - 0.016898 * w)
        p = b[5] + 0.5362 * w + b[4] + b[3] + b[2] + b[1] + b[0] + b[6]
        b[6] = f32(0.115926 * w)
        out.append(f32(0.0 + p * GAIN * PINK_LEVEL))
    return out


def fnv1a64(samples):
    h = 0xcbf29ce484222325
    for s in samples:
        for byte in struct.pack('<f', s):
            h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    samples = pink_block(noise_table())
    for i in range(FRAMES_SHOWN):
        left, right = samples[2 * i], samples[2 * i + 1]
        print(f'    {{0x{bits(left):08x}u, 0x{bits(right):08x}u}},  // {left:.9g}, {right:.9g}')
    print(f'digest 0x{fnv1a64(samples):016x}')


if __name__ == '__main__':
    main()

// The curves of the cut and length parameters, from the plug-in's own
// definitions (the table the build generates from them).
import generated from '../../generated/parameters.json'

// Low and High Cut: CUT_HZ.min at 0 to CUT_HZ.max at 1, evenly in octaves.
export const CUT_HZ = generated.cutHz
// Length: LENGTH_MS.min at 0, LENGTH_MS.middle at LENGTH_MS.middleAt, towards
// LENGTH_MS.max before 1, which is infinite.
export const LENGTH_MS = generated.lengthMs

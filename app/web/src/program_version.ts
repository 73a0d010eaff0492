// The program's version, fixed in the page when the program is built (the build's own
// project version), so the page and the program never name two versions.
declare const __QVL_VERSION__: string;
export const kProgramVersion: string = typeof __QVL_VERSION__ === 'string' ? __QVL_VERSION__ : '';

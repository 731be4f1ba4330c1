/**
 * @param {number} s
 * @returns {number}
 */
export function pad(s, n) { return String(s).padStart(n) }
/** @param {string} v */
export function twice(v) { return v + v }
export function spread(...xs) { return xs }

/**
 * @param {string} text
 * @returns {string}
 */
export function shout(text) {
  if (text.length === 0) {
    throw new RangeError("text must not be empty");
  }
  return text + "!";
}

/**
 * @param {number} score
 * @returns {string}
 */
export function grade(score) {
  if (score < 0) {
    throw new RangeError("score must not be negative");
  }
  if (score >= 90) {
    return "excellent result";
  }
  if (score >= 60) {
    return "passing result";
  }
  return "failing result";
}

/**
 * @param {number} x
 * @returns {number}
 */
export function half(x) {
  return x / 2;
}

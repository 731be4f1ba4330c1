// Older helpers in JavaScript, typed by JSDoc and by legacy.d.ts beside them.
const _ = require("lodash");

/**
 * Pads a text on the left.
 * @param {string} text the text
 * @param {number} [width=8] the width
 * @returns {string}
 */
function padLeft(text, width = 8) {
  return _.padStart(text, width);
}

/**
 * @param {Object} options
 * @param {string} options.name
 * @param {number} [options.count]
 */
function describe(options) {
  return options.name + " x" + (options.count || 1);
}

function parseSettings(raw) {
  return JSON.parse(raw);
}

module.exports = { padLeft, describe, parseSettings };

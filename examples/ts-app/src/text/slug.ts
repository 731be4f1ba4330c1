// Text helpers: pure functions worth porting.

export type Slug = string;

/** Lower-cases `text` and joins its words with dashes. */
export function slugify(text: string): Slug {
  const words: string[] = [];
  let current = "";
  for (const ch of text.toLowerCase()) {
    const letter = (ch >= "a" && ch <= "z") || (ch >= "0" && ch <= "9");
    if (letter) {
      current += ch;
    } else if (current !== "") {
      words.push(current);
      current = "";
    }
  }
  if (current !== "") words.push(current);
  return words.join("-");
}

export function titleCase(text: string): string {
  return text
    .split(" ")
    .filter((word) => word.length > 0)
    .map((word) => word[0].toUpperCase() + word.substring(1))
    .join(" ");
}

export const countWords = (text: string): number =>
  text.split(" ").filter((word) => word.length > 0).length;

//! Port of `fnmatch.py` (CPython 3.11): `fnmatchcase`, which matches a name against a shell
//! pattern as the regular expression `translate` builds for it.

/// One element of a pattern; each but `Star` matches exactly one character.
enum Piece {
    Star,
    Any,
    Char(char),
    Set {
        negated: bool,
        chars: Vec<char>,
        ranges: Vec<(char, char)>,
    },
    Never,
}

impl Piece {
    fn accepts(&self, c: char) -> bool {
        match self {
            Piece::Star | Piece::Any => true,
            Piece::Char(x) => *x == c,
            Piece::Set {
                negated,
                chars,
                ranges,
            } => {
                (chars.contains(&c) || ranges.iter().any(|&(lo, hi)| lo <= c && c <= hi))
                    != *negated
            }
            Piece::Never => false,
        }
    }
}

/// The set between `[` and `]`, split at range hyphens and cleared of reversed ranges as
/// `translate` does it.
fn set_piece(body: &[char]) -> Result<Piece, String> {
    let mut chunks: Vec<Vec<char>> = Vec::new();
    if body.contains(&'-') {
        let mut start = 0;
        let mut k = if body.first() == Some(&'!') { 2 } else { 1 };
        while let Some(at) = (k..body.len()).find(|&x| body[x] == '-') {
            chunks.push(body[start..at].to_vec());
            start = at + 1;
            k = at + 3;
        }
        let last = body[start..].to_vec();
        match chunks.last_mut() {
            Some(previous) if last.is_empty() => previous.push('-'),
            _ => chunks.push(last),
        }
        for k in (1..chunks.len()).rev() {
            match (chunks[k - 1].last(), chunks[k].first()) {
                (Some(&a), Some(&b)) => {
                    if a > b {
                        let tail = chunks.remove(k);
                        chunks[k - 1].pop();
                        chunks[k - 1].extend_from_slice(&tail[1..]);
                    }
                }
                _ => return Err("IndexError: string index out of range".to_string()),
            }
        }
    } else {
        chunks.push(body.to_vec());
    }
    let total: usize = chunks.iter().map(Vec::len).sum::<usize>() + chunks.len() - 1;
    if total == 0 {
        return Ok(Piece::Never);
    }
    let negated = chunks[0].first() == Some(&'!');
    if negated {
        chunks[0].remove(0);
        if total == 1 {
            return Ok(Piece::Any);
        }
    }
    let mut chars = Vec::new();
    let mut ranges = Vec::new();
    for (k, chunk) in chunks.iter().enumerate() {
        let mut body = chunk.as_slice();
        if k > 0 {
            match (chunks[k - 1].last(), chunk.first()) {
                (Some(&lo), Some(&hi)) => {
                    ranges.push((lo, hi));
                    body = &body[1..];
                }
                _ => chars.push('-'),
            }
        }
        if k + 1 < chunks.len() && !body.is_empty() && !chunks[k + 1].is_empty() {
            body = &body[..body.len() - 1];
        }
        chars.extend_from_slice(body);
    }
    Ok(Piece::Set {
        negated,
        chars,
        ranges,
    })
}

fn pieces(pat: &[char]) -> Result<Vec<Piece>, String> {
    let n = pat.len();
    let mut out = Vec::new();
    let mut i = 0;
    while i < n {
        let c = pat[i];
        i += 1;
        match c {
            '*' => {
                if !matches!(out.last(), Some(Piece::Star)) {
                    out.push(Piece::Star);
                }
            }
            '?' => out.push(Piece::Any),
            '[' => {
                let mut j = i;
                if j < n && pat[j] == '!' {
                    j += 1;
                }
                if j < n && pat[j] == ']' {
                    j += 1;
                }
                while j < n && pat[j] != ']' {
                    j += 1;
                }
                if j >= n {
                    out.push(Piece::Char('['));
                } else {
                    out.push(set_piece(&pat[i..j])?);
                    i = j + 1;
                }
            }
            c => out.push(Piece::Char(c)),
        }
    }
    Ok(out)
}

/// Port of `fnmatchcase` (`fnmatch.py:64`).
pub fn fnmatchcase(name: String, pat: String) -> Result<bool, String> {
    let pat: Vec<char> = pat.chars().collect();
    let pieces = pieces(&pat)?;
    let name: Vec<char> = name.chars().collect();
    // Each star takes as few characters as lets the rest match; only the last star seen is
    // ever widened, since every other piece takes one character.
    let (mut p, mut s) = (0, 0);
    let mut star: Option<(usize, usize)> = None;
    while s < name.len() {
        match pieces.get(p) {
            Some(Piece::Star) => {
                star = Some((p, s));
                p += 1;
                continue;
            }
            Some(piece) if piece.accepts(name[s]) => {
                p += 1;
                s += 1;
                continue;
            }
            _ => {}
        }
        match star {
            Some((at, from)) => {
                star = Some((at, from + 1));
                p = at + 1;
                s = from + 1;
            }
            None => return Ok(false),
        }
    }
    Ok(pieces[p..].iter().all(|piece| matches!(piece, Piece::Star)))
}

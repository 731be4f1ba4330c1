                match std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{zelvane:item}})) {
                    Ok(item) => {
                        slots.push(Some(items.len()));
                        items.push(item);
                    }
                    Err(_) => {
                        slots.push(None);
                        skipped += 1;
                    }
                }

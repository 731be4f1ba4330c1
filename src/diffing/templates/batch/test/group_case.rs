    {
        let decoded = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{zelvane:decode}}));
        match decoded {
            Err(_) => skipped += {{zelvane:count}},
            Ok({{zelvane:pattern}}) => {
                let mut items = Vec::new();
                let mut slots: Vec<Option<usize>> = Vec::new();
{{zelvane:items}}                let n = items.len();
                if n > 0 {
                    let built = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{zelvane:new_call}}));
                    match built {
                        Err(_) => {
                            failed += n;
                            mismatches.push(json_object(&[{{zelvane:head}}, ("expected", json_string("index build")), ("actual", json_string("Rust panic in new"))]));
                        }
                        Ok(index) => {
                            let ran = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| index.run({{zelvane:args}})));
                            match ran {
                                Err(_) => {
                                    failed += n;
                                    mismatches.push(json_object(&[{{zelvane:head}}, ("expected", json_string("Ok(...)")), ("actual", json_string("Rust panic in run"))]));
                                }
                                Ok(Err(err)) => {
                                    failed += n;
                                    mismatches.push(json_object(&[{{zelvane:head}}, ("expected", json_string("Ok(...)")), ("actual", json_string(&format!("Err({err})")))]));
                                }
                                Ok(Ok(actual_vec)) => {
                                    if actual_vec.len() != n {
                                        failed += n;
                                        mismatches.push(json_object(&[{{zelvane:head}}, ("expected", json_string(&format!("{n} results"))), ("actual", json_string(&format!("{} results", actual_vec.len())))]));
                                    } else {
{{zelvane:checks}}                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

{{zelvane:flag_chain}}                                if err_ok {
                                    passed += 1;
                                } else {
                                    failed += 1;
                                    mismatches.push(json_object(&[{{zelvane:head}}, ("actual", json_string(&format!("Err({err})")))]));
                                }
